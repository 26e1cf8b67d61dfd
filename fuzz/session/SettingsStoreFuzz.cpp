// Loads host settings from fuzzed defaults, values of every type under the host keys, and checks
// what loading promises: valid, finite, in-range settings, protected documents that survive a save
// unchanged, and a load that is stable across a save. The same values also go through a real
// property-list file, which must give back valid settings and keep a save across reopening.
#include "platform/PlistDefaultsStore.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"
#include "session/HostSettings.hpp"
#include "session/HostSettingsStore.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using slatewick::platform::DefaultsStore;
using slatewick::platform::DefaultsValue;
using slatewick::platform::PlistDefaultsStore;
using slatewick::session::HostSettings;
using slatewick::session::HostSettingsStore;

constexpr std::array<std::string_view, 17> kKeys{
    "host.displayMode",
    "host.displayPreferences",
    "host.selectedDisplayUUID",
    "host.hideCursorWhileDrawing",
    "host.pressurePreset",
    "host.customPressurePoints",
    "host.strokeSmoothing",
    "host.linePreviewEnabled",
    "host.linePreviewColor",
    "host.linePreviewWidthPt",
    "host.linePreviewFadeMs",
    "host.qualityMode",
    "host.colorProfile",
    "host.workspaceConfig",
    "host.doubleTapRuleOverrides",
    "host.pencilShortcuts",
    "host.autoStartSession",
};

void checkAt(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "settings_store_fuzz: %s does not hold\n", what);
        std::abort();
    }
}
#define check(condition) checkAt((condition), #condition)

void checkValid(const HostSettings& s) {
    check(std::isfinite(s.strokeSmoothing) && s.strokeSmoothing >= 0 && s.strokeSmoothing <= 1);
    check(std::isfinite(s.linePreviewWidthPt) && s.linePreviewWidthPt >= 1 &&
          s.linePreviewWidthPt <= 6);
    check(s.linePreviewFadeMs >= 30 && s.linePreviewFadeMs <= 250);
    check(s.customPressurePoints.size() >= 2);
    check(!HostSettings::isTemporaryDisplayID(s.selectedDisplayUUID));
    check(!s.workspaceConfig.profiles.empty());
    const auto packet = s.makeSettingsSyncPacket();
    check(std::isfinite(packet.linePreviewWidthPt));
}

// Equal, counting a NaN as equal to itself: a stored NaN left alone is unchanged.
bool sameObject(const std::optional<DefaultsValue>& a, const std::optional<DefaultsValue>& b) {
    if (a == b) {
        return true;
    }
    const auto* x = a ? a->getIf<double>() : nullptr;
    const auto* y = b ? b->getIf<double>() : nullptr;
    return x != nullptr && y != nullptr && std::isnan(*x) && std::isnan(*y);
}

HostSettings exercise(DefaultsStore& defaults) {
    HostSettingsStore store(defaults);
    const auto loaded = store.loadSettings();
    checkValid(loaded);
    const auto workspace = defaults.object("host.workspaceConfig");
    const auto pencil = defaults.object("host.pencilShortcuts");
    store.saveSettings(loaded);
    if (loaded.workspaceLoadFailed) {
        check(sameObject(defaults.object("host.workspaceConfig"), workspace));
    }
    if (loaded.pencilLoadFailed) {
        check(sameObject(defaults.object("host.pencilShortcuts"), pencil));
    }
    check(store.loadSettings() == loaded);
    return loaded;
}

// A fresh folder per run, removed again however the run ends short of a crash.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "settingsfuzzXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("settings_store_fuzz: mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Scratch files need no fsync, which made every save wait for the disk.
PlistDefaultsStore::Hooks scratch() {
    PlistDefaultsStore::Hooks hooks;
    hooks.durable = false;
    return hooks;
}

void exerciseFile(const DefaultsValue::Dictionary& domain) {
    const ScratchFolder folder;
    const auto file = folder.path() / PlistDefaultsStore::fileName;
    {
        PlistDefaultsStore written(file, scratch());
        for (const auto& [key, value] : domain) {
            try {
                written.set(key, value);
            } catch (const std::invalid_argument&) {
                // A value no property list can hold never reaches a file.
            }
        }
        written.save();
    }
    PlistDefaultsStore first(file, scratch());
    check(!first.keptDamagedFile().has_value());
    const auto saved = exercise(first);
    const auto workspace = first.object("host.workspaceConfig");
    const auto pencil = first.object("host.pencilShortcuts");

    PlistDefaultsStore reopened(file, scratch());
    check(!reopened.keptDamagedFile().has_value());
    check(HostSettingsStore(reopened).loadSettings() == saved);
    if (saved.workspaceLoadFailed) {
        check(sameObject(reopened.object("host.workspaceConfig"), workspace));
    }
    if (saved.pencilLoadFailed) {
        check(sameObject(reopened.object("host.pencilShortcuts"), pencil));
    }
}

// One value per key: a type byte, then its payload up to the next 0xFF byte.
DefaultsValue::Dictionary structured(std::string_view input) {
    DefaultsValue::Dictionary domain;
    for (const auto key : kKeys) {
        if (input.empty()) {
            break;
        }
        const auto end = input.find('\xff');
        const auto chunk = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        if (chunk.empty()) {
            continue;
        }
        const auto payload = chunk.substr(1);
        switch (static_cast<unsigned char>(chunk[0]) % 6) {
        case 0:
            domain.emplace(key, DefaultsValue(DefaultsValue::Data(payload.begin(), payload.end())));
            break;
        case 1:
            domain.emplace(key, DefaultsValue(std::string(payload)));
            break;
        case 2: {
            std::int64_t value = 0;
            std::memcpy(&value, payload.data(), std::min(payload.size(), sizeof value));
            domain.emplace(key, DefaultsValue(value));
            break;
        }
        case 3: {
            double value = 0;
            std::memcpy(&value, payload.data(), std::min(payload.size(), sizeof value));
            domain.emplace(key, DefaultsValue(value));
            break;
        }
        case 4:
            domain.emplace(key, DefaultsValue(!payload.empty() && (payload[0] & 1) != 0));
            break;
        default:
            domain.emplace(key, DefaultsValue(DefaultsValue::Array{DefaultsValue(1)}));
            break;
        }
    }
    return domain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto domain = structured(std::string_view(reinterpret_cast<const char*>(bytes), size));
    slatewick::platform::MemoryDefaultsStore defaults(domain);
    exercise(defaults);
    exerciseFile(domain);
    return 0;
}
