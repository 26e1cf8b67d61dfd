#include "session/HostSettingsStore.hpp"

#include "core/DoubleTapScenarioRule.hpp"
#include "input/PencilMigration.hpp"
#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonValue.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::session {

namespace {

using platform::DefaultsValue;
using protocol::json::JsonValue;

namespace Key {
constexpr std::string_view displayMode = "host.displayMode";
constexpr std::string_view displayPreferences = "host.displayPreferences";
constexpr std::string_view selectedDisplayUUID = "host.selectedDisplayUUID";
constexpr std::string_view hideCursorWhileDrawing = "host.hideCursorWhileDrawing";
constexpr std::string_view pressurePreset = "host.pressurePreset";
constexpr std::string_view customPressurePoints = "host.customPressurePoints";
constexpr std::string_view strokeSmoothing = "host.strokeSmoothing";
constexpr std::string_view linePreviewEnabled = "host.linePreviewEnabled";
constexpr std::string_view linePreviewColor = "host.linePreviewColor";
constexpr std::string_view linePreviewWidthPt = "host.linePreviewWidthPt";
constexpr std::string_view linePreviewFadeMs = "host.linePreviewFadeMs";
constexpr std::string_view qualityMode = "host.qualityMode";
constexpr std::string_view colorProfile = "host.colorProfile";
constexpr std::string_view workspaceConfig = "host.workspaceConfig";
constexpr std::string_view doubleTapRuleOverrides = "host.doubleTapRuleOverrides";
constexpr std::string_view pencilShortcuts = "host.pencilShortcuts";
constexpr std::string_view autoStartSession = "host.autoStartSession";
} // namespace Key

const platform::Log& settingsLog() {
    static const platform::NeverDestroyed<platform::Log> log{"com.tallowfen.slatewicknova.mac",
                                                             "Settings"};
    return *log;
}

std::string_view textOf(const DefaultsValue::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

DefaultsValue::Data dataOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Decodes the JSON held as data under `key`; nothing when no data is stored or it does not
// decode.
template <class Decode>
auto decodeData(const platform::DefaultsStore& defaults, std::string_view key, Decode&& decode,
                const protocol::json::JsonLimits& limits = {})
    -> std::optional<decltype(decode(std::declval<const JsonValue&>()))> {
    const auto data = defaults.data(key);
    if (!data) {
        return std::nullopt;
    }
    try {
        const auto document = protocol::json::parseJson(textOf(*data), limits);
        return decode(JsonValue(document));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// "Missing" when nothing is stored or the stored object converts to an integer outside 0-255.
std::optional<std::uint8_t> storedEnumRawValue(const platform::DefaultsStore& defaults,
                                               std::string_view key) {
    const auto object = defaults.object(key);
    if (!object) {
        return std::nullopt;
    }
    const auto value = object->asInteger();
    if (value < 0 || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

bool canUseStoredWorkspaceVersion(const JsonValue& document) {
    const auto object = document.asObject();
    const auto below2 = [&](std::string_view key) {
        const auto value = object.optional(key);
        return !value || value->asInteger<std::int64_t>() < 2;
    };
    const bool versionUsable = below2("version");
    const bool schemaUsable = below2("schemaVersion");
    return versionUsable && schemaUsable;
}

struct LoadedWorkspace {
    core::WorkspaceConfig config;
    bool loadFailed;
};

// Above anything a build has written: earlier builds saved the page's quick keys uncapped, up
// to five profiles of one 256 KiB page message each, and the bridge now keeps new documents
// near 1 MiB.
constexpr protocol::json::JsonLimits storedWorkspaceLimits{.maxBytes = 4 * 1024 * 1024};

LoadedWorkspace loadWorkspace(const platform::DefaultsStore& defaults) {
    const bool somethingStored = defaults.contains(Key::workspaceConfig);
    const auto decoded = decodeData(
        defaults, Key::workspaceConfig,
        [](const JsonValue& document) -> std::optional<core::WorkspaceConfig> {
            if (!canUseStoredWorkspaceVersion(document)) {
                return std::nullopt;
            }
            auto config = core::WorkspaceConfig::fromJson(document);
            if (config.profiles.empty()) {
                return std::nullopt;
            }
            return config;
        },
        storedWorkspaceLimits);
    if (decoded && *decoded) {
        return {std::move(**decoded), false};
    }
    return {core::defaultWorkspaceConfig(), somethingStored};
}

// Stores one key; a value that cannot be encoded or stored skips only that key.
void store(platform::DefaultsStore& defaults, std::string_view key,
           const std::function<DefaultsValue()>& make) {
    try {
        defaults.set(key, make());
    } catch (const std::exception& error) {
        settingsLog().debug("Setting {} not saved: {}", key, error.what());
    }
}

} // namespace

HostSettingsStore::HostSettingsStore(platform::DefaultsStore& defaults,
                                     input::PencilCatalog catalog)
    : defaults_(defaults), catalog_(std::move(catalog)) {}

HostSettings HostSettingsStore::loadSettings() const {
    const auto& d = defaults_;

    const auto displayMode = storedEnumRawValue(d, Key::displayMode) == 1
                                 ? protocol::DisplayMode::extend
                                 : protocol::DisplayMode::mirror;

    const auto displayPreferences = decodeData(d, Key::displayPreferences, [](const JsonValue& v) {
                                        return protocol::DisplayPreferences::fromJson(v);
                                    }).value_or(protocol::DisplayPreferences{});

    auto selectedDisplayUUID = d.string(Key::selectedDisplayUUID).value_or("");
    if (HostSettings::isTemporaryDisplayID(selectedDisplayUUID)) {
        selectedDisplayUUID.clear();
    }

    const bool hideCursorWhileDrawing = d.boolean(Key::hideCursorWhileDrawing).value_or(false);

    const auto pressurePreset =
        core::pressureCurvePresetFromRawValue(d.string(Key::pressurePreset).value_or(""))
            .value_or(core::PressureCurvePreset::linear);

    auto customPressurePoints = decodeData(d, Key::customPressurePoints, [](const JsonValue& v) {
                                    return core::pressureControlPointsFromJson(v);
                                }).value_or(std::vector<core::PressureControlPoint>{});
    if (customPressurePoints.size() < 2) {
        customPressurePoints = core::presetControlPoints(core::PressureCurvePreset::standard);
    }

    const double strokeSmoothing = d.real(Key::strokeSmoothing).value_or(0);
    const bool linePreviewEnabled = d.boolean(Key::linePreviewEnabled).value_or(true);

    const auto colorRaw = storedEnumRawValue(d, Key::linePreviewColor);
    const auto linePreviewColor =
        (colorRaw ? protocol::linePreviewColorPresetFromRaw(*colorRaw) : std::nullopt)
            .value_or(protocol::LinePreviewColorPreset::subtleGraphite);

    const double linePreviewWidthPt =
        d.real(Key::linePreviewWidthPt).value_or(HostSettings::defaultLinePreviewWidthPt);
    const std::int64_t linePreviewFadeMs =
        d.integer(Key::linePreviewFadeMs).value_or(HostSettings::defaultLinePreviewFadeMs);

    const auto qualityRaw = storedEnumRawValue(d, Key::qualityMode);
    const auto qualityMode = (qualityRaw ? protocol::qualityModeFromRaw(*qualityRaw) : std::nullopt)
                                 .value_or(protocol::QualityMode::balanced);

    const auto colorProfile = storedEnumRawValue(d, Key::colorProfile) == 0
                                  ? protocol::ColorProfile::sRGB
                                  : protocol::ColorProfile::displayP3;

    auto workspace = loadWorkspace(d);

    const auto rules = decodeData(d, Key::doubleTapRuleOverrides, [](const JsonValue& v) {
                           return core::DoubleTapScenarioRule::listFromJson(v);
                       }).value_or(std::vector<core::DoubleTapScenarioRule>{});

    const bool autoStartSession = d.boolean(Key::autoStartSession).value_or(false);

    HostSettings settings(displayMode, displayPreferences, std::move(selectedDisplayUUID),
                          hideCursorWhileDrawing, pressurePreset, std::move(customPressurePoints),
                          strokeSmoothing, linePreviewEnabled, linePreviewColor, linePreviewWidthPt,
                          linePreviewFadeMs, qualityMode, colorProfile, std::move(workspace.config),
                          {}, autoStartSession);
    settings.pencilShortcuts =
        input::migratedPencilShortcuts(settings.workspaceConfig, rules, catalog_);
    settings.workspaceLoadFailed = workspace.loadFailed;

    if (d.data(Key::pencilShortcuts)) {
        const auto stored = decodeData(d, Key::pencilShortcuts, [](const JsonValue& v) {
            return input::PencilShortcuts::fromJson(v);
        });
        auto completed =
            stored ? std::optional(input::addingMissingDefaults(*stored, catalog_)) : std::nullopt;
        if (completed && input::isValidShortcuts(*completed, catalog_)) {
            settings.pencilShortcuts = std::move(*completed);
        } else {
            settings.pencilLoadFailed = true;
        }
    }
    return settings;
}

void HostSettingsStore::saveSettings(const HostSettings& settings) {
    auto& d = defaults_;
    const auto json = [](const nlohmann::json& value) {
        return DefaultsValue(dataOf(protocol::json::serializeJson(value)));
    };

    store(d, Key::displayMode,
          [&] { return DefaultsValue(protocol::rawValue(settings.displayMode)); });
    store(d, Key::displayPreferences,
          [&] { return DefaultsValue(dataOf(settings.displayPreferences.encode())); });
    if (!HostSettings::isTemporaryDisplayID(settings.selectedDisplayUUID)) {
        store(d, Key::selectedDisplayUUID,
              [&] { return DefaultsValue(settings.selectedDisplayUUID); });
    }
    store(d, Key::hideCursorWhileDrawing,
          [&] { return DefaultsValue(settings.hideCursorWhileDrawing); });
    store(d, Key::pressurePreset,
          [&] { return DefaultsValue(core::rawValue(settings.pressurePreset)); });
    store(d, Key::customPressurePoints,
          [&] { return json(core::toJson(settings.customPressurePoints)); });
    store(d, Key::strokeSmoothing, [&] { return DefaultsValue(settings.strokeSmoothing); });
    store(d, Key::linePreviewEnabled, [&] { return DefaultsValue(settings.linePreviewEnabled); });
    store(d, Key::linePreviewColor,
          [&] { return DefaultsValue(protocol::rawValue(settings.linePreviewColor)); });
    store(d, Key::linePreviewWidthPt, [&] { return DefaultsValue(settings.linePreviewWidthPt); });
    store(d, Key::linePreviewFadeMs, [&] { return DefaultsValue(settings.linePreviewFadeMs); });
    store(d, Key::qualityMode,
          [&] { return DefaultsValue(protocol::rawValue(settings.qualityMode)); });
    store(d, Key::colorProfile,
          [&] { return DefaultsValue(protocol::rawValue(settings.colorProfile)); });
    if (!settings.workspaceLoadFailed) {
        store(d, Key::workspaceConfig,
              [&] { return DefaultsValue(dataOf(settings.workspaceConfig.encode())); });
    }
    if (!settings.pencilLoadFailed && input::isValidShortcuts(settings.pencilShortcuts, catalog_)) {
        store(d, Key::pencilShortcuts, [&] { return json(settings.pencilShortcuts.toJson()); });
    }
    store(d, Key::autoStartSession, [&] { return DefaultsValue(settings.autoStartSession); });

    // Our defaults database writes only when asked; a save that stayed in memory would be
    // lost at the next crash or power cut.
    try {
        d.save();
    } catch (const std::exception& error) {
        settingsLog().error("Settings not written to disk: {}", error.what());
    }
}

} // namespace slatewick::session
