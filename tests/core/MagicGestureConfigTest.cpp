#include "core/MagicGestureConfig.hpp"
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

template <class T> T decode(std::string_view text) {
    return T::fromJson(JsonValue(parseJson(text)));
}

std::string description(auto&& decodeCall) {
    try {
        decodeCall();
    } catch (const JsonDecodeError& error) {
        return error.description();
    }
    return "decoded";
}

TEST(MagicGestureConfigTest, GestureBindingsHaveTheirOwnCaseList) {
    EXPECT_EQ(decode<MagicGestureBinding>(R"({"undo":{}})"), MagicGestureBinding::undo());
    EXPECT_EQ(decode<MagicGestureBinding>(R"({"disabled":{},"eyedropper":{}})"),
              MagicGestureBinding::disabled());
    // A pencil-only case names nothing here, so no case key remains.
    EXPECT_EQ(description([] { decode<MagicGestureBinding>(R"({"toggleEraserBrush":{}})"); }),
              "Invalid number of keys found, expected one.");
    const auto custom = MagicGestureBinding::customShortcut(6, ModifierMask(3), "Redo");
    EXPECT_EQ(decode<MagicGestureBinding>(serializeJson(custom.toJson())), custom);
    EXPECT_EQ(std::unordered_set<MagicGestureBinding>(
                  {custom, custom, MagicGestureBinding::redo(), MagicGestureBinding::disabled()})
                  .size(),
              3u);
}

TEST(MagicGestureConfigTest, FingerHoldsUseAnUnlabelledFieldForTheModifier) {
    EXPECT_EQ(serializeJson(FingerHoldAction::holdModifier(ModifierMask::option()).toJson()),
              R"({"holdModifier":{"_0":4}})");
    EXPECT_EQ(decode<FingerHoldAction>(R"({"holdModifier":{"_0":6}})"),
              FingerHoldAction::holdModifier({ModifierMask::option(), ModifierMask::shift()}));
    EXPECT_THROW(decode<FingerHoldAction>(R"({"holdModifier":{}})"), JsonDecodeError);
    EXPECT_THROW(decode<FingerHoldAction>(R"({"holdModifier":{"_0":0.5}})"), JsonDecodeError);
    const auto holdKey = FingerHoldAction::holdKey(49, ModifierMask(), "Space");
    EXPECT_EQ(serializeJson(holdKey.toJson()),
              R"({"holdKey":{"keyCode":49,"label":"Space","modifiers":0}})");
    EXPECT_EQ(decode<FingerHoldAction>(serializeJson(holdKey.toJson())), holdKey);
    EXPECT_EQ(decode<FingerHoldAction>(R"({"disabled":{"x":1}})"), FingerHoldAction::disabled());
    EXPECT_NE(FingerHoldAction::holdModifier(ModifierMask::shift()),
              FingerHoldAction::holdKey(0, ModifierMask::shift(), ""));
}

TEST(MagicGestureConfigTest, GestureRecordNeedsAllFiveKeys) {
    const MagicGestureConfig config{
        MagicGestureBinding::toggleSidebar(),
        MagicGestureBinding::customShortcut(1, ModifierMask::command(), "Save"), false,
        FingerHoldAction::disabled(), FingerHoldAction::holdModifier(ModifierMask(0x80000000u))};
    const auto text = serializeJson(config.toJson());
    EXPECT_EQ(text, R"({"oneFingerHoldPencil":{"disabled":{}},"threeFingerTap":{"customShortcut":)"
                    R"({"keyCode":1,"label":"Save","modifiers":1}},"twoFingerHoldPencil":)"
                    R"({"holdModifier":{"_0":2147483648}},"twoFingerPanZoomEnabled":false,)"
                    R"("twoFingerTap":{"toggleSidebar":{}}})");
    EXPECT_EQ(decode<MagicGestureConfig>(text), config);

    for (const auto* key : {"twoFingerTap", "threeFingerTap", "twoFingerPanZoomEnabled",
                            "oneFingerHoldPencil", "twoFingerHoldPencil"}) {
        auto document = parseJson(text);
        document.erase(key);
        EXPECT_THROW(MagicGestureConfig::fromJson(JsonValue(document)), JsonDecodeError) << key;
    }
    auto wrongType = parseJson(text);
    wrongType["twoFingerPanZoomEnabled"] = 1;
    EXPECT_THROW(MagicGestureConfig::fromJson(JsonValue(wrongType)), JsonDecodeError);
}

} // namespace
} // namespace slatewick::core
