#include "platform/PlistDefaultsStore.hpp"
#include "session/HostSettings.hpp"
#include "session/HostSettingsStore.hpp"
#include "support/CheckoutResources.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace slatewick::session {
namespace {

using platform::DefaultsValue;

std::string base64(const std::string& bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += {alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63],
                alphabet[n & 63]};
    }
    if (const auto rest = bytes.size() - i; rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

DefaultsValue::Data bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class HostSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "settingsXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = folder_ / platform::PlistDefaultsStore::fileName;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

// A defaults file edited by hand: every host key of the wrong type, out of range, not a number
// or a truncated document.
TEST_F(HostSettingsFileTest, HandEditedFileLoadsValidSettingsAndKeepsProtectedDocuments) {
    const std::string workspace = R"({"version":1,"profiles":[{"id":"gen)";
    const std::string pencil = R"({"version":1,"squeeze":{"type":)";
    std::ofstream(file_) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>host.displayMode</key><string>extend</string>
  <key>host.displayPreferences</key><integer>4</integer>
  <key>host.selectedDisplayUUID</key><dict><key>a</key><integer>1</integer></dict>
  <key>host.hideCursorWhileDrawing</key><data>AAAA</data>
  <key>host.pressurePreset</key><integer>3</integer>
  <key>host.customPressurePoints</key><data>)"
                         << base64(R"([{"x":0.2,"y":)") << R"(</data>
  <key>host.strokeSmoothing</key><real>nan</real>
  <key>host.linePreviewEnabled</key><array><true/></array>
  <key>host.linePreviewColor</key><real>1e39</real>
  <key>host.linePreviewWidthPt</key><real>1e39</real>
  <key>host.linePreviewFadeMs</key><string>lots</string>
  <key>host.qualityMode</key><integer>-7</integer>
  <key>host.colorProfile</key><real>-0.5</real>
  <key>host.workspaceConfig</key><data>)"
                         << base64(workspace) << R"(</data>
  <key>host.doubleTapRuleOverrides</key><string>[]</string>
  <key>host.pencilShortcuts</key><data>)"
                         << base64(pencil) << R"(</data>
  <key>host.autoStartSession</key><string>maybe</string>
</dict>
</plist>
)";

    {
        platform::PlistDefaultsStore defaults(file_);
        ASSERT_FALSE(defaults.keptDamagedFile().has_value());
        HostSettingsStore store(defaults);
        auto settings = store.loadSettings();

        EXPECT_EQ(settings.displayMode, protocol::DisplayMode::mirror);
        EXPECT_EQ(settings.displayPreferences, protocol::DisplayPreferences{});
        EXPECT_EQ(settings.selectedDisplayUUID, "");
        EXPECT_EQ(settings.pressurePreset, core::PressureCurvePreset::linear);
        EXPECT_EQ(settings.customPressurePoints,
                  core::presetControlPoints(core::PressureCurvePreset::standard));
        EXPECT_EQ(settings.strokeSmoothing, 0);
        EXPECT_EQ(settings.linePreviewColor, protocol::LinePreviewColorPreset::subtleGraphite);
        EXPECT_GE(settings.linePreviewWidthPt, 1);
        EXPECT_LE(settings.linePreviewWidthPt, 6);
        EXPECT_EQ(settings.linePreviewFadeMs, 30);
        EXPECT_EQ(settings.qualityMode, protocol::QualityMode::balanced);
        EXPECT_EQ(settings.workspaceConfig, core::defaultWorkspaceConfig());
        EXPECT_TRUE(settings.workspaceLoadFailed);
        EXPECT_TRUE(settings.pencilLoadFailed);
        EXPECT_TRUE(input::isValidShortcuts(settings.pencilShortcuts));

        const auto packet = settings.makeSettingsSyncPacket();
        EXPECT_TRUE(std::isfinite(packet.linePreviewWidthPt));
        EXPECT_LE(packet.linePreviewWidthPt, 6.0F);

        settings.workspaceConfig.showPerformanceOverlay = true;
        settings.autoStartSession = true;
        store.saveSettings(settings);
    }

    platform::PlistDefaultsStore reopened(file_);
    EXPECT_EQ(reopened.data("host.workspaceConfig"), bytesOf(workspace));
    EXPECT_EQ(reopened.data("host.pencilShortcuts"), bytesOf(pencil));
    EXPECT_EQ(reopened.object("host.doubleTapRuleOverrides"), DefaultsValue("[]"));
    EXPECT_EQ(reopened.object("host.autoStartSession"), DefaultsValue(true));
    EXPECT_EQ(reopened.object("host.linePreviewFadeMs"), DefaultsValue(30));

    const auto reloaded = HostSettingsStore(reopened).loadSettings();
    EXPECT_TRUE(reloaded.workspaceLoadFailed);
    EXPECT_TRUE(reloaded.pencilLoadFailed);
    EXPECT_TRUE(reloaded.autoStartSession);
}

TEST_F(HostSettingsFileTest, FullSettingsSurviveTheFile) {
    HostSettings saved = [&] {
        platform::PlistDefaultsStore defaults(file_);
        auto s = HostSettingsStore(defaults).loadSettings();
        s.displayMode = protocol::DisplayMode::extend;
        s.selectedDisplayUUID = "0F0E0D0C-0000-4000-8000-000000000001";
        s.strokeSmoothing = 0.1;
        s.linePreviewWidthPt = 3.3;
        s.linePreviewFadeMs = 120;
        s.pressurePreset = core::PressureCurvePreset::custom;
        s.customPressurePoints = {{0, 0}, {0.3, 0.6}, {1, 1}};
        s.workspaceConfig.setHostName("Desk");
        s.pencilShortcuts.doubleTap = input::PencilBinding::alternate(
            {14, core::ModifierMask()}, {11, core::ModifierMask::shift()});
        HostSettingsStore(defaults).saveSettings(s);
        return s;
    }();
    platform::PlistDefaultsStore reopened(file_);
    EXPECT_EQ(HostSettingsStore(reopened).loadSettings(), saved);
}

// Earlier builds took one page message of up to 256 KiB of quick keys for each profile and
// saved whatever came of it; such a file must give the user's profiles back.
TEST_F(HostSettingsFileTest, TheLargestWorkspaceEarlierBuildsSavedLoadsAgainWhole) {
    HostSettings saved = [&] {
        platform::PlistDefaultsStore defaults(file_);
        auto s = HostSettingsStore(defaults).loadSettings();
        int serial = 0;
        for (auto& profile : s.workspaceConfig.profiles) {
            profile.quickKeys.clear();
            for (std::size_t bytes = 0; bytes < 250 * 1024; bytes += 1100) {
                profile.quickKeys.push_back({"k" + std::to_string(serial++), std::string(1000, 'L'),
                                             "keyboard", 40, core::ModifierMask::shift()});
            }
        }
        HostSettingsStore(defaults).saveSettings(s);
        return s;
    }();
    ASSERT_GE(saved.workspaceConfig.profiles.size(), 5u);
    platform::PlistDefaultsStore reopened(file_);
    ASSERT_GT(reopened.data("host.workspaceConfig")->size(), 1200u * 1024);
    const auto loaded = HostSettingsStore(reopened).loadSettings();
    EXPECT_FALSE(loaded.workspaceLoadFailed);
    EXPECT_EQ(loaded.workspaceConfig, saved.workspaceConfig);
}

// The coordinator saves after every settings message; one that changed nothing must not rewrite
// and sync the file on the main thread. A real change still replaces it by a new file.
TEST_F(HostSettingsFileTest, SavingUnchangedSettingsLeavesTheFileAlone) {
    const auto identity = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file_.c_str(), &st), 0);
        return std::tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    platform::PlistDefaultsStore defaults(file_);
    HostSettingsStore store(defaults);
    auto settings = store.loadSettings();
    settings.selectedDisplayUUID = "0F0E0D0C-0000-4000-8000-000000000001";
    store.saveSettings(settings);
    const auto written = identity();

    store.saveSettings(settings);
    store.saveSettings(store.loadSettings());
    // A temporary display id is never stored, so it changes nothing either.
    auto temporary = settings;
    temporary.selectedDisplayUUID = "SESSION-1";
    store.saveSettings(temporary);
    EXPECT_EQ(identity(), written);

    settings.strokeSmoothing = 0.4;
    store.saveSettings(settings);
    EXPECT_NE(std::get<0>(identity()), std::get<0>(written));
    platform::PlistDefaultsStore reopened(file_);
    EXPECT_EQ(HostSettingsStore(reopened).loadSettings(), settings);
}

TEST_F(HostSettingsFileTest, ValueTheDatabaseRefusesSkipsOnlyItsKey) {
    platform::PlistDefaultsStore defaults(file_);
    HostSettingsStore store(defaults);
    auto settings = store.loadSettings();
    settings.selectedDisplayUUID = "KEPT";
    store.saveSettings(settings);
    settings.selectedDisplayUUID = std::string("bad\0id", 6);
    settings.autoStartSession = true;
    store.saveSettings(settings);
    EXPECT_EQ(defaults.object("host.selectedDisplayUUID"), DefaultsValue("KEPT"));
    EXPECT_EQ(defaults.object("host.autoStartSession"), DefaultsValue(true));
    EXPECT_NO_THROW(defaults.save());
}

} // namespace
} // namespace slatewick::session
