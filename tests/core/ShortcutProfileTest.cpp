#include "core/ShortcutProfile.hpp"
#include "core/SidebarButtonStyle.hpp"
#include "core/SidebarDockSide.hpp"
#include "core/SidebarVisibilityConfig.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace slatewick::core {
namespace {

using protocol::json::JsonDecodeError;
using protocol::json::JsonValue;
using protocol::json::parseJson;
using protocol::json::serializeJson;

ShortcutProfile decodeProfile(std::string_view text) {
    return ShortcutProfile::fromJson(JsonValue(parseJson(text)));
}

TEST(ShortcutProfileTest, DefaultEraserSwitchModeDependsOnTheKritaIdAndKeyCodes) {
    using Mode = EraserSwitchMode;
    EXPECT_EQ(ShortcutProfile("krita", "", {}, {}, std::nullopt, 9).eraserSwitchMode,
              Mode::singleKeyToggle(9, ModifierMask()));
    EXPECT_EQ(ShortcutProfile("other", "", {}, {}, std::nullopt, 9).eraserSwitchMode,
              Mode::dualKeySwap(11, ModifierMask(), 9, ModifierMask()));
    EXPECT_EQ(decodeProfile(R"({"id":"krita","name":"K","bundleIDPatterns":[],"quickKeys":[]})")
                  .eraserSwitchMode,
              Mode::singleKeyToggle(14, ModifierMask()));
    EXPECT_EQ(decodeProfile(R"({"id":"Krita","name":"K","bundleIDPatterns":[],"quickKeys":[],
                                "eraserSwitchMode":null})")
                  .eraserSwitchMode,
              Mode::dualKeySwap(11, ModifierMask(), 14, ModifierMask()));
    // An explicit mode is kept as given.
    const auto explicitMode = Mode::singleKeyToggle(1, ModifierMask::command());
    EXPECT_EQ(ShortcutProfile("x", "", {}, {}, 5, 4, std::nullopt, explicitMode).eraserSwitchMode,
              explicitMode);
}

TEST(ShortcutProfileTest, BuiltInProfilesKeepTheirEraserModesAndAreLookedUpExactly) {
    const auto builtIns = ShortcutProfile::builtInProfiles();
    ASSERT_EQ(builtIns.size(), 5u);
    const char* ids[] = {"krita", "blender", "photoshop", "csp", "general"};
    for (std::size_t index = 0; index < builtIns.size(); ++index) {
        EXPECT_EQ(builtIns[index].id, ids[index]);
        EXPECT_EQ(builtIns[index].quickKeys.size(), 9u);
        EXPECT_EQ(ShortcutProfile::builtInProfile(ids[index]), builtIns[index]);
    }
    EXPECT_EQ(ShortcutProfile::blender().eraserSwitchMode,
              EraserSwitchMode::dualKeySwap(5, ModifierMask(), 4, ModifierMask()));
    EXPECT_EQ(ShortcutProfile::blender().eyedropperKeyCode, std::nullopt);
    EXPECT_EQ(ShortcutProfile::builtInProfile("Krita"), std::nullopt);
    EXPECT_EQ(ShortcutProfile::krita().quickKeys[1].shortcutText(), "\u21E7\u2318Z");
    EXPECT_EQ(ShortcutProfile::general().quickKeys[8].shortcutText(), "\u238B");
}

TEST(ShortcutProfileTest, JsonOmitsAbsentKeyCodesAndRoundTrips) {
    const ShortcutProfile bare(
        "p", "P", {"com.a"},
        {{"p.undo", "Undo", "arrow.uturn.backward", 6, ModifierMask::command()}});
    EXPECT_EQ(serializeJson(bare.toJson()),
              R"({"bundleIDPatterns":["com.a"],"eraserSwitchMode":{"dualKeySwap":)"
              R"({"brushKeyCode":11,"brushModifiers":0,"eraserKeyCode":14,"eraserModifiers":0}},)"
              R"("id":"p","name":"P","quickKeys":[{"id":"p.undo","keyCode":6,"label":"Undo",)"
              R"("modifiers":1,"symbolName":"arrow.uturn.backward"}]})");
    EXPECT_EQ(decodeProfile(serializeJson(bare.toJson())), bare);
    for (const auto& profile : ShortcutProfile::builtInProfiles()) {
        EXPECT_EQ(decodeProfile(serializeJson(profile.toJson())), profile) << profile.id;
    }
}

TEST(ShortcutProfileTest, RejectsBrokenProfilesAndEraserModes) {
    const char* base = R"("id":"p","name":"P","bundleIDPatterns":[])";
    const auto withQuickKeys = [&](const std::string& rest) {
        return std::string("{") + base + "," + rest + "}";
    };
    const std::string broken[] = {
        R"({"name":"P","bundleIDPatterns":[],"quickKeys":[]})",
        withQuickKeys(R"("quickKeys":[{"id":"a","label":"b","symbolName":"c","keyCode":6}])"),
        withQuickKeys(
            R"("quickKeys":[{"id":"a","label":"b","symbolName":"c","keyCode":65536,"modifiers":0}])"),
        withQuickKeys(R"("quickKeys":[],"brushKeyCode":-1)"),
        withQuickKeys(R"("quickKeys":[],"eyedropperKeyCode":"I")"),
        withQuickKeys(R"("quickKeys":{})"),
        withQuickKeys(R"("quickKeys":[],"eraserSwitchMode":{"singleKeyToggle":{"keyCode":14}})"),
        withQuickKeys(R"("quickKeys":[],"eraserSwitchMode":{"dualKeySwap":true})"),
        R"({"id":"p","name":"P","bundleIDPatterns":[1],"quickKeys":[]})",
    };
    for (const auto& text : broken) {
        EXPECT_THROW(decodeProfile(text), JsonDecodeError) << text;
    }
    for (const auto* mode :
         {R"({})", R"({"other":{}})",
          R"({"singleKeyToggle":{"keyCode":1,"modifiers":0},"dualKeySwap":{}})"}) {
        try {
            decodeProfile(
                withQuickKeys(std::string(R"("quickKeys":[],"eraserSwitchMode":)") + mode));
            ADD_FAILURE() << mode;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        }
    }
    // Unknown keys are ignored at every level.
    EXPECT_EQ(decodeProfile(
                  withQuickKeys(R"("quickKeys":[],"extra":1,"eraserSwitchMode":)"
                                R"({"singleKeyToggle":{"keyCode":1,"modifiers":2,"x":0},"y":1})"))
                  .eraserSwitchMode,
              EraserSwitchMode::singleKeyToggle(1, ModifierMask::shift()));
}

TEST(ShortcutProfileTest, SidebarSettingsHaveExactStringsAndForgivingFlags) {
    const auto visibility = [](const char* text) {
        return SidebarVisibilityConfig::fromJson(JsonValue(parseJson(text)));
    };
    EXPECT_EQ(visibility(R"({"showQuickKeys":false})"),
              (SidebarVisibilityConfig{true, true, false, true}));
    EXPECT_EQ(visibility(R"({"showSidebar":null})"), SidebarVisibilityConfig{});
    EXPECT_THROW(visibility(R"({"showSidebar":1})"), JsonDecodeError);
    EXPECT_EQ(serializeJson(SidebarVisibilityConfig{false, true, true, false}.toJson()),
              R"({"showHoldModifiers":true,"showQuickKeys":true,"showSidebar":false,)"
              R"("showSoftKeyboard":false})");
    EXPECT_EQ(
        std::unordered_set<SidebarVisibilityConfig>({{}, {}, {false, true, true, true}}).size(),
        2u);

    EXPECT_EQ(sidebarButtonStyleFromJson(JsonValue(parseJson("\"iconAndText\""))),
              SidebarButtonStyle::iconAndText);
    EXPECT_THROW(sidebarButtonStyleFromJson(JsonValue(parseJson("\"IconOnly\""))), JsonDecodeError);
    EXPECT_EQ(sidebarDockSideFromRawValue("right"), SidebarDockSide::right);
    EXPECT_EQ(sidebarDockSideFromRawValue("Left"), std::nullopt);
    EXPECT_EQ(rawValue(allSidebarButtonStyles[1]), "textOnly");
    EXPECT_EQ(serializeJson(toJson(SidebarDockSide::left)), "\"left\"");
}

} // namespace
} // namespace slatewick::core
