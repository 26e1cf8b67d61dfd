#include "core/CanvasGestureKind.hpp"
#include "core/GesturePhase.hpp"
#include "core/KeyPhase.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>

namespace slatewick::core {
namespace {

using protocol::json::JsonDecodeError;
using protocol::json::JsonValue;
using protocol::json::parseJson;

template <class Decode> auto decode(const char* text, Decode decodeFn) {
    return decodeFn(JsonValue(parseJson(text)));
}

TEST(KeyAndGesturePhaseTest, RawValuesAreThePositions) {
    EXPECT_EQ(keyPhaseFromRawValue(3), KeyPhase::releaseAll);
    EXPECT_EQ(keyPhaseFromRawValue(4), std::nullopt);
    EXPECT_EQ(gesturePhaseFromRawValue(0), GesturePhase::began);
    EXPECT_EQ(gesturePhaseFromRawValue(3), GesturePhase::cancelled);
    EXPECT_EQ(gesturePhaseFromRawValue(255), std::nullopt);
    EXPECT_EQ(canvasGestureKindFromRawValue(1), CanvasGestureKind::pinchZoom);
    EXPECT_EQ(canvasGestureKindFromRawValue(2), std::nullopt);
    EXPECT_EQ(rawValue(KeyPhase::down), 1);
}

TEST(KeyAndGesturePhaseTest, JsonIsTheRawNumberAndOtherNumbersFail) {
    EXPECT_EQ(decode("3", keyPhaseFromJson), KeyPhase::releaseAll);
    EXPECT_EQ(decode("1", canvasGestureKindFromJson), CanvasGestureKind::pinchZoom);
    EXPECT_EQ(decode("2", gesturePhaseFromJson), GesturePhase::ended);
    EXPECT_EQ(protocol::json::serializeJson(toJson(GesturePhase::cancelled)), "3");
    EXPECT_THROW(decode("4", keyPhaseFromJson), JsonDecodeError);
    EXPECT_THROW(decode("2", canvasGestureKindFromJson), JsonDecodeError);
    EXPECT_THROW(decode("256", gesturePhaseFromJson), JsonDecodeError);
    EXPECT_THROW(decode("-1", gesturePhaseFromJson), JsonDecodeError);
    EXPECT_THROW(decode("\"tap\"", keyPhaseFromJson), JsonDecodeError);
}

} // namespace
} // namespace slatewick::core
