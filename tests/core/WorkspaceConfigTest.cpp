#include "core/WorkspaceConfig.hpp"
#include "protocol/DisplayMessage.hpp"
#include "protocol/json/JsonParser.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace slatewick::core {
namespace {

using protocol::json::JsonDecodeError;
using protocol::json::parseJson;

std::string readData(const std::string& name) {
    std::ifstream file(std::string(SLATEWICK_SOURCE_DIR) + "/tests/core/data/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

WorkspaceConfig fullDocument() {
    const auto none = ModifierMask();
    return WorkspaceConfig(
        {
            ShortcutProfile(
                "krita", "Krita", {"org.krita", "org.kde.krita"},
                {{"krita.undo", "Undo", "arrow.uturn.backward", 6, ModifierMask::command()},
                 {"krita.flip", "Flip", "arrow.left.and.right", 46, ModifierMask(4294967295u)}},
                11, 14, 34),
            ShortcutProfile("sketch", "Sketching \u00E9t\u00E9 \U0001F3A8",
                            {"com.example.sketch", ""}, {}, std::nullopt, std::nullopt,
                            std::nullopt,
                            EraserSwitchMode::dualKeySwap(65535, ModifierMask::control(), 0,
                                                          ModifierMask::space())),
            ShortcutProfile("general", "General", {}, {{"gen.esc", "Esc", "escape", 53, none}},
                            std::nullopt, std::nullopt, 34),
        },
        MagicGestureConfig{MagicGestureBinding::customShortcut(6, ModifierMask::command(), "Undo"),
                           MagicGestureBinding::disabled(), false,
                           FingerHoldAction::holdKey(49, none, "Pan"),
                           FingerHoldAction::disabled()},
        PencilProAction::unassigned(), PencilProAction::toggleMoveAndZoom(),
        SidebarButtonStyle::iconAndText, SidebarVisibilityConfig{true, false, true, false},
        SidebarDockSide::right, true, "Studio Mac");
}

TEST(WorkspaceConfigTest, GoldenDocumentsDecodeAndReencodeToTheSameMeaning) {
    const struct {
        const char* file;
        WorkspaceConfig expected;
    } cases[] = {
        {"workspace-full.json", fullDocument()},
        {"workspace-default.json", defaultWorkspaceConfig()},
    };
    for (const auto& c : cases) {
        const auto golden = readData(c.file);
        const auto decoded = WorkspaceConfig::decode(golden);
        EXPECT_EQ(decoded, c.expected) << c.file;
        EXPECT_EQ(parseJson(c.expected.encode()), parseJson(golden)) << c.file;
        EXPECT_EQ(WorkspaceConfig::decode(decoded.encode()), decoded) << c.file;
    }

    auto minimal = defaultWorkspaceConfig();
    minimal.sidebarDockSide = SidebarDockSide::right;
    EXPECT_EQ(WorkspaceConfig::decode(readData("workspace-minimal.json")), minimal);
    EXPECT_EQ(WorkspaceConfig::decode("{}"), defaultWorkspaceConfig());
}

TEST(WorkspaceConfigTest, EncodingIsCompactAndOmitsAnAbsentHostName) {
    const auto text = defaultWorkspaceConfig().encode();
    EXPECT_EQ(text.find("hostName"), std::string::npos);
    // None of the default document's strings holds white space, so none may appear at all.
    EXPECT_EQ(text.find_first_of(" \n\t\r"), std::string::npos);
    EXPECT_EQ(text.substr(0, 26), R"({"magicGestures":{"oneFing)");

    auto named = defaultWorkspaceConfig();
    named.setHostName("Mac");
    EXPECT_NE(named.encode().find(R"("hostName":"Mac")"), std::string::npos);
}

TEST(WorkspaceConfigTest, AbsentOrNullTopLevelKeysTakeDefaults) {
    const auto decoded = WorkspaceConfig::decode(
        R"({"profiles":null,"magicGestures":null,"pencilDoubleTap":null,"pencilSqueeze":null,)"
        R"("sidebarButtonStyle":null,"sidebarVisibility":null,"sidebarDockSide":null,)"
        R"("showPerformanceOverlay":null,"hostName":null})");
    EXPECT_EQ(decoded, defaultWorkspaceConfig());
    EXPECT_EQ(WorkspaceConfig::decode(R"({"sidebarVisibility":{"showQuickKeys":false}})")
                  .sidebarVisibility,
              (SidebarVisibilityConfig{true, true, false, true}));
    EXPECT_TRUE(WorkspaceConfig::decode(R"({"profiles":[]})").profiles.empty());
}

TEST(WorkspaceConfigTest, InvalidPresentValuesRejectTheWholeDocument) {
    const char* rejected[] = {
        R"([])",
        R"("text")",
        R"({"pencilSqueeze":{"undo":{},"redo":{}}})",
        R"({"pencilSqueeze":{}})",
        R"({"magicGestures":{"twoFingerTap":{"undo":{}},"threeFingerTap":{"redo":{}},)"
        R"("oneFingerHoldPencil":{"disabled":{}},"twoFingerHoldPencil":{"disabled":{}}}})",
        R"({"sidebarButtonStyle":"large"})",
        R"({"sidebarDockSide":"Left"})",
        R"({"showPerformanceOverlay":"yes"})",
        R"({"profiles":{}})",
        R"({"profiles":[{"id":"x","name":"X","bundleIDPatterns":[],"quickKeys":[)"
        R"({"id":"q","label":"Q","symbolName":"s","keyCode":70000,"modifiers":0}]}]})",
        R"({"sidebarVisibility":[true]})",
        R"({"pencilDoubleTap":{"customShortcut":{"keyCode":1.5,"modifiers":0,"label":""}}})",
        R"({"profiles":[], "profiles":)",
    };
    for (const auto* text : rejected) {
        EXPECT_THROW(WorkspaceConfig::decode(text), JsonDecodeError) << text;
    }
    try {
        WorkspaceConfig::decode(R"({"pencilSqueeze":{"undo":{},"redo":{}}})");
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        EXPECT_EQ(error.codingPath(), "pencilSqueeze");
    }
}

std::string repeated(std::string_view part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += part;
    }
    return text;
}

TEST(WorkspaceConfigTest, HostNamesAreNormalised) {
    const std::string seventy(70, 'a');
    const auto spaceAt64 = std::string(63, 'b') + " tail";
    const struct {
        std::string json;
        std::optional<std::string> hostName;
    } cases[] = {
        {R"({"hostName":5})", std::nullopt},
        {R"({"hostName":null})", std::nullopt},
        {R"({"hostName":"   "})", std::nullopt},
        {R"({"hostName":{"name":"x"}})", std::nullopt},
        {R"({"hostName":"Studio\nMac"})", "StudioMac"},
        {R"({"hostName":"Studio\tMac"})", "StudioMac"},
        {R"({"hostName":"\u2028 Mac\u200B Pro\u00A0\u3000"})", "Mac Pro"},
        {R"({"hostName":")" + seventy + R"("})", std::string(64, 'a')},
        {R"({"hostName":")" + spaceAt64 + R"("})", std::string(63, 'b')},
        // A flag is one character of two scalars.
        {R"({"hostName":")" + repeated("\\ud83c\\uddeb\\ud83c\\uddf7", 70) + R"("})",
         repeated("\U0001F1EB\U0001F1F7", 64)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceConfig::decode(c.json).hostName(), c.hostName) << c.json;
    }

    auto config = defaultWorkspaceConfig();
    config.setHostName("  Desk\r\n ");
    EXPECT_EQ(config.hostName(), "Desk");
    config.setHostName(std::nullopt);
    EXPECT_EQ(config.hostName(), std::nullopt);
    EXPECT_EQ(WorkspaceConfig::normalizedHostName("\x01\x7F"), std::nullopt);
}

TEST(WorkspaceConfigTest, TravelsToTheIPadInsideAWorkspaceSyncMessage) {
    const auto config = fullDocument();
    const auto frame = protocol::encodeMessage(protocol::DisplayMessage(config.syncPacket()));
    const auto message = protocol::decodeMessageData(frame);
    const auto* packet = message.getIf<protocol::WorkspaceConfigSyncPacket>();
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->configJSON, config.encode());
    EXPECT_EQ(WorkspaceConfig::decode(packet->configJSON), config);
}

TEST(WorkspaceConfigTest, DefaultDocumentMatchesItsTable) {
    const auto config = defaultWorkspaceConfig();
    EXPECT_EQ(config.hostName(), std::nullopt);
    EXPECT_EQ(config.profiles, ShortcutProfile::builtInProfiles());
    EXPECT_EQ(config.magicGestures.oneFingerHoldPencil,
              FingerHoldAction::holdModifier(ModifierMask(4)));
    EXPECT_EQ(config.magicGestures.twoFingerHoldPencil,
              FingerHoldAction::holdModifier(ModifierMask(2)));
    EXPECT_EQ(config.pencilDoubleTap, PencilProAction::toggleEraserBrush());
    EXPECT_EQ(config.pencilSqueeze, PencilProAction::toggleSidebar());
    EXPECT_FALSE(config.showPerformanceOverlay);
    auto changed = config;
    changed.profiles.clear();
    EXPECT_NE(changed, config);
    EXPECT_EQ(defaultWorkspaceConfig(), config);
}

} // namespace
} // namespace slatewick::core
