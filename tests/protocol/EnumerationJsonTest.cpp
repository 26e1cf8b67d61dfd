#include "protocol/EnumerationJson.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>

namespace slatewick::protocol {
namespace {

template <class Decode> auto decode(std::string_view text, Decode decodeFn) {
    return decodeFn(json::JsonValue(json::parseJson(text)));
}

TEST(EnumerationJsonTest, NumberFormsAreTheRawValues) {
    EXPECT_EQ(json::serializeJson(toJson(ViewportCommandKind::resetCropRect)), "3");
    EXPECT_EQ(json::serializeJson(toJson(ColorProfile::displayP3)), "1");
    EXPECT_EQ(decode("3", viewportCommandKindFromJson), ViewportCommandKind::resetCropRect);
    EXPECT_EQ(decode("6", pencilEventTypeFromJson), PencilEventType::cancel);
    EXPECT_EQ(decode("3", linePreviewColorPresetFromJson), LinePreviewColorPreset::indigo);
    EXPECT_EQ(decode("2", qualityModeFromJson), QualityMode::highDetail);

    EXPECT_THROW(decode("2", displayModeFromJson), json::JsonDecodeError);
    EXPECT_THROW(decode("1", viewportCommandKindFromJson), json::JsonDecodeError);
    EXPECT_THROW(decode("4", pencilToolTypeFromJson), json::JsonDecodeError);
    EXPECT_THROW(decode("1.0001", actionPhaseFromJson), json::JsonDecodeError);
    EXPECT_THROW(decode("\"hevc\"", videoCodecFromJson), json::JsonDecodeError);
    EXPECT_THROW(decode("257", pencilActionKindFromJson), json::JsonDecodeError);
}

TEST(EnumerationJsonTest, StringFormsMatchExactly) {
    EXPECT_EQ(json::serializeJson(toJson(ExtendOrientation::auto_)), "\"auto\"");
    EXPECT_EQ(decode("\"fill\"", mirrorFitModeFromJson), MirrorFitMode::fill);
    EXPECT_THROW(decode("\"Fill\"", mirrorFitModeFromJson), json::JsonDecodeError);
    EXPECT_THROW(decode("0", extendOrientationFromJson), json::JsonDecodeError);
}

} // namespace
} // namespace slatewick::protocol
