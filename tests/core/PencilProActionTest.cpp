#include "core/PencilProAction.hpp"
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

PencilProAction decode(std::string_view text) {
    return PencilProAction::fromJson(JsonValue(parseJson(text)));
}

TEST(PencilProActionTest, EveryCaseRoundTripsThroughItsOneKeyObject) {
    const struct {
        PencilProAction action;
        const char* json;
    } cases[] = {
        {PencilProAction::toggleSidebar(), R"({"toggleSidebar":{}})"},
        {PencilProAction::undo(), R"({"undo":{}})"},
        {PencilProAction::redo(), R"({"redo":{}})"},
        {PencilProAction::toggleEraserBrush(), R"({"toggleEraserBrush":{}})"},
        {PencilProAction::eyedropper(), R"({"eyedropper":{}})"},
        {PencilProAction::toggleMoveAndZoom(), R"({"toggleMoveAndZoom":{}})"},
        {PencilProAction::customShortcut(6, ModifierMask::command(), "Undo"),
         R"({"customShortcut":{"keyCode":6,"label":"Undo","modifiers":1}})"},
        {PencilProAction::unassigned(),
         R"({"customShortcut":{"keyCode":65535,"label":"","modifiers":0}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serializeJson(c.action.toJson()), c.json);
        EXPECT_EQ(decode(c.json), c.action) << c.json;
    }
}

TEST(PencilProActionTest, DecodingReadsOnlyCaseKeysAndTheCaseFields) {
    EXPECT_EQ(decode(R"({"undo":{"whatever":1}})"), PencilProAction::undo());
    EXPECT_EQ(decode(R"({"undo":{},"notACase":{}})"), PencilProAction::undo());
    const struct {
        const char* json;
        const char* description; // nullptr: any decoding error
    } failures[] = {
        {R"({"undo":{},"redo":{}})", "Invalid number of keys found, expected one."},
        {R"({"unknown":{}})", "Invalid number of keys found, expected one."},
        {R"({"undo":true})", nullptr},
        {R"({"undo":[]})", nullptr},
        {R"("undo")", nullptr},
        {R"({"customShortcut":{"keyCode":6,"modifiers":1}})", nullptr},
        {R"({"customShortcut":{"keyCode":65536,"modifiers":1,"label":""}})", nullptr},
        {R"({"customShortcut":{"keyCode":6,"modifiers":4294967296,"label":""}})", nullptr},
        {R"({"customShortcut":{"keyCode":6,"modifiers":1,"label":null}})", nullptr},
    };
    for (const auto& c : failures) {
        try {
            decode(c.json);
            ADD_FAILURE() << c.json;
        } catch (const JsonDecodeError& error) {
            if (c.description != nullptr) {
                EXPECT_EQ(error.description(), c.description) << c.json;
            }
        }
    }
}

TEST(PencilProActionTest, EqualityAndHashingCoverCaseAndFields) {
    const auto a = PencilProAction::customShortcut(6, ModifierMask::command(), "Undo");
    const auto b = PencilProAction::customShortcut(6, ModifierMask::command(), "Other");
    EXPECT_NE(a, b);
    EXPECT_NE(PencilProAction::unassigned(), PencilProAction::toggleSidebar());
    EXPECT_NE(PencilProAction::undo(), PencilProAction::redo());
    const std::unordered_set<PencilProAction> set{a, b, a, PencilProAction::undo(),
                                                  PencilProAction::undo()};
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace slatewick::core
