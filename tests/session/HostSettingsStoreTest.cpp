#include "session/HostSettingsStore.hpp"
#include "input/PencilCatalog.hpp"
#include "input/PencilMigration.hpp"
#include "input/PencilShortcuts.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"
#include "session/HostSettings.hpp"
#include "support/CheckoutResources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace slatewick::session {
namespace {

using platform::DefaultsValue;
using platform::MemoryDefaultsStore;

DefaultsValue data(const std::string& text) {
    return DefaultsValue(DefaultsValue::Data(text.begin(), text.end()));
}

HostSettings loadFrom(DefaultsValue::Dictionary stored) {
    MemoryDefaultsStore defaults(std::move(stored));
    return HostSettingsStore(defaults).loadSettings();
}

HostSettings emptyLoad() {
    return loadFrom({});
}

TEST(HostSettingsStoreTest, EmptyDatabaseLoadsTheDefaults) {
    const auto s = emptyLoad();
    EXPECT_EQ(s.displayMode, protocol::DisplayMode::mirror);
    EXPECT_EQ(s.displayPreferences, protocol::DisplayPreferences{});
    EXPECT_EQ(s.selectedDisplayUUID, "");
    EXPECT_FALSE(s.hideCursorWhileDrawing);
    EXPECT_EQ(s.pressurePreset, core::PressureCurvePreset::linear);
    EXPECT_EQ(s.customPressurePoints,
              core::presetControlPoints(core::PressureCurvePreset::standard));
    EXPECT_EQ(s.strokeSmoothing, 0);
    EXPECT_TRUE(s.linePreviewEnabled);
    EXPECT_EQ(s.linePreviewColor, protocol::LinePreviewColorPreset::subtleGraphite);
    EXPECT_EQ(s.linePreviewWidthPt, 2);
    EXPECT_EQ(s.linePreviewFadeMs, 90);
    EXPECT_EQ(s.qualityMode, protocol::QualityMode::balanced);
    EXPECT_EQ(s.colorProfile, protocol::ColorProfile::displayP3);
    EXPECT_EQ(s.workspaceConfig, core::defaultWorkspaceConfig());
    EXPECT_FALSE(s.workspaceLoadFailed);
    EXPECT_EQ(s.pencilShortcuts,
              input::migratedPencilShortcuts(core::defaultWorkspaceConfig(), {}));
    EXPECT_TRUE(input::isValidShortcuts(s.pencilShortcuts));
    EXPECT_FALSE(s.pencilLoadFailed);
    EXPECT_FALSE(s.autoStartSession);
}

HostSettings customized() {
    auto s = emptyLoad();
    s.displayMode = protocol::DisplayMode::extend;
    s.displayPreferences = {protocol::ExtendOrientation::portrait, protocol::MirrorFitMode::fill};
    s.selectedDisplayUUID = "6D3C1E5A-0000-4000-8000-00000000ABCD";
    s.hideCursorWhileDrawing = true;
    s.pressurePreset = core::PressureCurvePreset::custom;
    s.customPressurePoints = {{0, 0.1}, {0.4, 0.7}, {1, 1}};
    s.strokeSmoothing = 0.35;
    s.linePreviewEnabled = false;
    s.linePreviewColor = protocol::LinePreviewColorPreset::indigo;
    s.linePreviewWidthPt = 4.25;
    s.linePreviewFadeMs = 200;
    s.qualityMode = protocol::QualityMode::highDetail;
    s.colorProfile = protocol::ColorProfile::sRGB;
    s.workspaceConfig.showPerformanceOverlay = !s.workspaceConfig.showPerformanceOverlay;
    s.workspaceConfig.setHostName("Studio Mac");
    s.pencilShortcuts.squeeze = input::PencilBinding::key({6, core::ModifierMask::command()});
    s.autoStartSession = true;
    return s;
}

TEST(HostSettingsStoreTest, SaveThenLoadGivesTheSameSettings) {
    MemoryDefaultsStore defaults;
    HostSettingsStore store(defaults);
    const auto saved = customized();
    store.saveSettings(saved);
    EXPECT_EQ(defaults.saveCount(), 1u) << "one write to disk per save";
    EXPECT_EQ(store.loadSettings(), saved);

    const auto keys = defaults.snapshot();
    EXPECT_EQ(keys.size(), 16u); // every key but the legacy double-tap rules
    EXPECT_EQ(keys.at("host.pressurePreset"), DefaultsValue("custom"));
    EXPECT_EQ(keys.at("host.linePreviewColor"), DefaultsValue(3));
    EXPECT_TRUE(keys.at("host.workspaceConfig").is<DefaultsValue::Data>());
}

TEST(HostSettingsStoreTest, DamagedValuesLoadAsDefaultsOrClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        DefaultsValue value;
        std::function<bool(const HostSettings&)> check;
    };
    const std::vector<Case> cases{
        {"host.displayMode", 2,
         [](auto& s) {
             return s.displayMode == protocol::DisplayMode::mirror;
         }},
        {"host.displayMode", "1",
         [](auto& s) {
             return s.displayMode == protocol::DisplayMode::extend;
         }},
        {"host.displayMode", 257,
         [](auto& s) {
             return s.displayMode == protocol::DisplayMode::mirror;
         }},
        {"host.displayPreferences", data(R"({"mirrorFitMode":"fill"})"),
         [](auto& s) {
             return s.displayPreferences.mirrorFitMode == protocol::MirrorFitMode::fill;
         }},
        {"host.displayPreferences", data(R"({"extendOrientation":"Landscape"})"),
         [](auto& s) {
             return s.displayPreferences == protocol::DisplayPreferences{};
         }},
        {"host.displayPreferences", R"({"mirrorFitMode":"fill"})",
         [](auto& s) {
             return s.displayPreferences == protocol::DisplayPreferences{};
         }},
        {"host.selectedDisplayUUID", "SESSION-1234",
         [](auto& s) {
             return s.selectedDisplayUUID.empty();
         }},
        {"host.selectedDisplayUUID", "DISPLAY-7",
         [](auto& s) {
             return s.selectedDisplayUUID.empty();
         }},
        {"host.selectedDisplayUUID", DefaultsValue::Array{},
         [](auto& s) {
             return s.selectedDisplayUUID.empty();
         }},
        {"host.hideCursorWhileDrawing", "YES",
         [](auto& s) {
             return s.hideCursorWhileDrawing;
         }},
        {"host.hideCursorWhileDrawing", data("x"),
         [](auto& s) {
             return !s.hideCursorWhileDrawing;
         }},
        {"host.pressurePreset", "Firm",
         [](auto& s) {
             return s.pressurePreset == core::PressureCurvePreset::linear;
         }},
        {"host.pressurePreset", "firm",
         [](auto& s) {
             return s.pressurePreset == core::PressureCurvePreset::firm;
         }},
        {"host.customPressurePoints", data(R"([{"x":0.5,"y":0.5}])"),
         [](auto& s) {
             return s.customPressurePoints ==
                    core::presetControlPoints(core::PressureCurvePreset::standard);
         }},
        {"host.customPressurePoints", data(R"([{"x":0,"y":0},{"x":1)"),
         [](auto& s) {
             return s.customPressurePoints ==
                    core::presetControlPoints(core::PressureCurvePreset::standard);
         }},
        {"host.customPressurePoints", data(R"([{"x":-3,"y":0},{"x":1,"y":7}])"),
         [](auto& s) {
             return s.customPressurePoints ==
                    std::vector<core::PressureControlPoint>{{0, 0}, {1, 1}};
         }},
        {"host.strokeSmoothing", 1.5,
         [](auto& s) {
             return s.strokeSmoothing == 1;
         }},
        {"host.strokeSmoothing", -0.2,
         [](auto& s) {
             return s.strokeSmoothing == 0;
         }},
        {"host.strokeSmoothing", nan,
         [](auto& s) {
             return s.strokeSmoothing == 0;
         }},
        {"host.strokeSmoothing", "0.5",
         [](auto& s) {
             return s.strokeSmoothing == 0.5;
         }},
        {"host.linePreviewEnabled", false,
         [](auto& s) {
             return !s.linePreviewEnabled;
         }},
        {"host.linePreviewEnabled", data("1"),
         [](auto& s) {
             return !s.linePreviewEnabled;
         }},
        {"host.linePreviewColor", 300,
         [](auto& s) {
             return s.linePreviewColor == protocol::LinePreviewColorPreset::subtleGraphite;
         }},
        {"host.linePreviewColor", 4,
         [](auto& s) {
             return s.linePreviewColor == protocol::LinePreviewColorPreset::subtleGraphite;
         }},
        {"host.linePreviewColor", 2,
         [](auto& s) {
             return s.linePreviewColor == protocol::LinePreviewColorPreset::coral;
         }},
        {"host.linePreviewWidthPt", 0.5,
         [](auto& s) {
             return s.linePreviewWidthPt == 1;
         }},
        {"host.linePreviewWidthPt", 10.0,
         [](auto& s) {
             return s.linePreviewWidthPt == 6;
         }},
        {"host.linePreviewWidthPt", inf,
         [](auto& s) {
             return s.linePreviewWidthPt == 2;
         }},
        {"host.linePreviewWidthPt", nan,
         [](auto& s) {
             return s.linePreviewWidthPt == 2;
         }},
        {"host.linePreviewWidthPt", 1e39,
         [](auto& s) {
             return s.linePreviewWidthPt == 6;
         }},
        {"host.linePreviewWidthPt", "wide",
         [](auto& s) {
             return s.linePreviewWidthPt == 1;
         }},
        {"host.linePreviewFadeMs", 10,
         [](auto& s) {
             return s.linePreviewFadeMs == 30;
         }},
        {"host.linePreviewFadeMs", 1000,
         [](auto& s) {
             return s.linePreviewFadeMs == 250;
         }},
        {"host.linePreviewFadeMs", 1e300,
         [](auto& s) {
             return s.linePreviewFadeMs == 250;
         }},
        {"host.linePreviewFadeMs", -1e300,
         [](auto& s) {
             return s.linePreviewFadeMs == 30;
         }},
        {"host.linePreviewFadeMs", nan,
         [](auto& s) {
             return s.linePreviewFadeMs == 30;
         }},
        {"host.qualityMode", -1,
         [](auto& s) {
             return s.qualityMode == protocol::QualityMode::balanced;
         }},
        {"host.qualityMode", 0,
         [](auto& s) {
             return s.qualityMode == protocol::QualityMode::lowLatency;
         }},
        {"host.colorProfile", 5,
         [](auto& s) {
             return s.colorProfile == protocol::ColorProfile::displayP3;
         }},
        {"host.colorProfile", 0,
         [](auto& s) {
             return s.colorProfile == protocol::ColorProfile::sRGB;
         }},
        {"host.colorProfile", "zero",
         [](auto& s) {
             return s.colorProfile == protocol::ColorProfile::sRGB;
         }},
        {"host.doubleTapRuleOverrides", data("[{]"),
         [](auto& s) {
             return !s.pencilLoadFailed;
         }},
        {"host.autoStartSession", 1,
         [](auto& s) {
             return s.autoStartSession;
         }},
    };
    for (const auto& c : cases) {
        const auto s = loadFrom({{c.key, c.value}});
        EXPECT_TRUE(c.check(s)) << c.key << " case " << (&c - cases.data());
        EXPECT_FALSE(s.workspaceLoadFailed);
        EXPECT_FALSE(s.pencilLoadFailed);
    }
}

TEST(HostSettingsStoreTest, UnusableStoredDocumentsAreProtectedFromSaves) {
    const std::vector<DefaultsValue> unusableWorkspaces{
        data(R"({"version":2,"profiles":[]})"),
        data(R"({"schemaVersion":7})"),
        data(R"({"version":"1"})"),
        data(R"({"version":1.5})"),
        data(R"({"profiles":[]})"),
        data(R"({"profiles":[{"id":"general"}])"),
        data(R"([1,2,3])"),
        data("\xff\xfe{"),
        DefaultsValue("a string, not data"),
        DefaultsValue(7),
    };
    for (const auto& stored : unusableWorkspaces) {
        MemoryDefaultsStore defaults({{"host.workspaceConfig", stored}});
        HostSettingsStore store(defaults);
        auto settings = store.loadSettings();
        EXPECT_TRUE(settings.workspaceLoadFailed);
        EXPECT_EQ(settings.workspaceConfig, core::defaultWorkspaceConfig());
        settings.workspaceConfig.showPerformanceOverlay = true;
        store.saveSettings(settings);
        EXPECT_EQ(defaults.object("host.workspaceConfig"), stored);
    }

    const std::vector<DefaultsValue> unusablePencils{
        data("{\"version\":1"),
        data(
            R"({"version":2,"squeeze":{"type":"builtin","action":"undo"},"doubleTap":{"type":"builtin","action":"undo"},"scenarios":[]})"),
        data(
            R"({"version":1,"squeeze":{"type":"key","keys":[]},"doubleTap":{"type":"builtin","action":"undo"},"scenarios":[]})"),
    };
    for (const auto& stored : unusablePencils) {
        MemoryDefaultsStore defaults({{"host.pencilShortcuts", stored}});
        HostSettingsStore store(defaults);
        auto settings = store.loadSettings();
        EXPECT_TRUE(settings.pencilLoadFailed);
        EXPECT_EQ(settings.pencilShortcuts, emptyLoad().pencilShortcuts);
        store.saveSettings(settings);
        EXPECT_EQ(defaults.object("host.pencilShortcuts"), stored);
    }
}

TEST(HostSettingsStoreTest, UsableStoredDocumentsLoadAndUnprotectedOnesAreOverwritten) {
    auto document = core::defaultWorkspaceConfig();
    document.showPerformanceOverlay = !document.showPerformanceOverlay;
    auto json = document.toJson();
    json["version"] = 1;
    json["schemaVersion"] = 0;
    const auto withVersions = loadFrom({{"host.workspaceConfig", data(json.dump())}});
    EXPECT_FALSE(withVersions.workspaceLoadFailed);
    EXPECT_EQ(withVersions.workspaceConfig, document);

    // A stored configuration missing catalogue defaults is completed, not rejected.
    auto shortcuts = emptyLoad().pencilShortcuts;
    shortcuts.squeeze = input::PencilBinding::builtin(input::PencilBinding::Preset::redo);
    auto trimmed = shortcuts;
    trimmed.scenarios.clear();
    const auto completed = loadFrom({{"host.pencilShortcuts", data(trimmed.toJson().dump())}});
    EXPECT_FALSE(completed.pencilLoadFailed);
    EXPECT_EQ(completed.pencilShortcuts, input::addingMissingDefaults(trimmed));

    // Not data counts as absent: the next save replaces it.
    MemoryDefaultsStore defaults({{"host.pencilShortcuts", DefaultsValue("garbage")}});
    HostSettingsStore store(defaults);
    const auto settings = store.loadSettings();
    EXPECT_FALSE(settings.pencilLoadFailed);
    store.saveSettings(settings);
    EXPECT_TRUE(defaults.object("host.pencilShortcuts")->is<DefaultsValue::Data>());
}

TEST(HostSettingsStoreTest, TemporaryDisplayIdsAndInvalidShortcutsAreNotWritten) {
    MemoryDefaultsStore defaults(
        DefaultsValue::Dictionary{{"host.selectedDisplayUUID", DefaultsValue("REAL-UUID")}});
    HostSettingsStore store(defaults);
    auto settings = store.loadSettings();
    settings.selectedDisplayUUID = "DISPLAY-2";
    settings.pencilShortcuts.version = 3;
    store.saveSettings(settings);
    EXPECT_EQ(defaults.object("host.selectedDisplayUUID"), DefaultsValue("REAL-UUID"));
    EXPECT_FALSE(defaults.contains("host.pencilShortcuts"));

    settings.selectedDisplayUUID = "SESSION-ABC";
    store.saveSettings(settings);
    EXPECT_EQ(defaults.object("host.selectedDisplayUUID"), DefaultsValue("REAL-UUID"));
}

TEST(HostSettingsTest, SettingsPacketCarriesClampedFiniteValues) {
    auto s = emptyLoad();
    s.linePreviewFadeMs = 250;
    s.linePreviewWidthPt = 2.5;
    s.displayPreferences.mirrorFitMode = protocol::MirrorFitMode::fill;
    auto packet = s.makeSettingsSyncPacket();
    EXPECT_EQ(packet.linePreviewFadeMs, 250);
    EXPECT_EQ(packet.linePreviewWidthPt, 2.5F);
    EXPECT_EQ(packet.mirrorFitMode, protocol::MirrorFitMode::fill);
    EXPECT_EQ(packet.displayMode, s.displayMode);
    EXPECT_EQ(packet.qualityMode, s.qualityMode);
    EXPECT_EQ(packet.colorProfile, s.colorProfile);
    EXPECT_EQ(packet.linePreviewEnabled, s.linePreviewEnabled);
    EXPECT_EQ(packet.linePreviewColor, s.linePreviewColor);
    EXPECT_EQ(packet.hideCursorWhileDrawing, s.hideCursorWhileDrawing);
    EXPECT_EQ(emptyLoad().makeSettingsSyncPacket().mirrorFitMode, protocol::MirrorFitMode::fit);

    const std::vector<std::pair<double, float>> widths{
        {1e39, 6.0F}, {std::nan(""), 2.0F}, {-INFINITY, 2.0F}, {0.0, 1.0F}};
    for (const auto& [held, sent] : widths) {
        s.linePreviewWidthPt = held;
        packet = s.makeSettingsSyncPacket();
        EXPECT_TRUE(std::isfinite(packet.linePreviewWidthPt));
        EXPECT_EQ(packet.linePreviewWidthPt, sent) << held;
    }
    for (const auto& [held, sent] :
         std::vector<std::pair<std::int64_t, int>>{{70000, 250}, {-5, 30}, {INT64_MIN, 30}}) {
        s.linePreviewFadeMs = held;
        EXPECT_EQ(s.makeSettingsSyncPacket().linePreviewFadeMs, sent) << held;
    }
}

TEST(HostSettingsTest, EqualityAndPressureCurve) {
    const auto a = customized();
    auto b = a;
    EXPECT_EQ(a, b);
    b.workspaceLoadFailed = true;
    EXPECT_NE(a, b);
    b = a;
    b.pencilLoadFailed = true;
    EXPECT_NE(a, b);
    b = a;
    ASSERT_FALSE(b.pencilShortcuts.scenarios.empty());
    b.pencilShortcuts.scenarios.back().patterns.push_back("more");
    EXPECT_NE(a, b);
    b = a;
    b.strokeSmoothing = std::nan("");
    auto c = b;
    EXPECT_NE(b, c);

    EXPECT_EQ(a.pressureCurve(), core::PressureCurve(a.customPressurePoints));
    b = a;
    b.pressurePreset = core::PressureCurvePreset::firm;
    EXPECT_EQ(b.pressureCurve(),
              core::PressureCurve(core::presetControlPoints(core::PressureCurvePreset::firm)));
}

TEST(HostSettingsTest, InitializerClampsAndDerivesPencilShortcuts) {
    auto config = core::defaultWorkspaceConfig();
    config.pencilDoubleTap = core::PencilProAction::undo();
    const HostSettings s(
        protocol::DisplayMode::extend, {}, "id", true, core::PressureCurvePreset::light, {}, 7.0,
        true, protocol::LinePreviewColorPreset::cyan, -3.0, 9999, protocol::QualityMode::lowLatency,
        protocol::ColorProfile::sRGB, config, {}, true);
    EXPECT_EQ(s.strokeSmoothing, 1);
    EXPECT_EQ(s.linePreviewWidthPt, 1);
    EXPECT_EQ(s.linePreviewFadeMs, 250);
    EXPECT_EQ(s.pencilShortcuts.doubleTap,
              input::PencilBinding::builtin(input::PencilBinding::Preset::undo));
    EXPECT_FALSE(s.pencilLoadFailed);
    EXPECT_FALSE(s.workspaceLoadFailed);
}

} // namespace
} // namespace slatewick::session
