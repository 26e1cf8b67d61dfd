#include "core/PressureCurve.hpp"
#include "protocol/json/JsonDecodeError.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonValue.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace slatewick::core {
namespace {

using protocol::json::JsonDecodeError;
using protocol::json::JsonValue;
using Kind = JsonDecodeError::Kind;
using Points = std::vector<PressureControlPoint>;

Points decodePoints(const std::string& text) {
    const auto document = protocol::json::parseJson(text);
    return pressureControlPointsFromJson(JsonValue(document));
}

PressureCurvePreset decodePreset(const std::string& text) {
    const auto document = protocol::json::parseJson(text);
    return pressureCurvePresetFromJson(JsonValue(document));
}

template <class Decode> std::optional<Kind> decodeError(Decode&& decode) {
    try {
        decode();
        return std::nullopt;
    } catch (const JsonDecodeError& error) {
        return error.kind();
    }
}

TEST(PressureCurveJsonTest, PointsAreWrittenAsCompactObjectsWithShortNumbers) {
    EXPECT_EQ(
        protocol::json::serializeJson(toJson(presetControlPoints(PressureCurvePreset::light))),
        R"([{"x":0,"y":0},{"x":0.25,"y":0.45},{"x":0.6,"y":0.82},{"x":1,"y":1}])");
    EXPECT_EQ(protocol::json::serializeJson(PressureControlPoint(0.33, 0.1).toJson()),
              R"({"x":0.33,"y":0.1})");
    EXPECT_EQ(protocol::json::serializeJson(toJson(Points{})), "[]");
}

TEST(PressureCurveJsonTest, PointsReadBackAndStoredValuesAreClamped) {
    EXPECT_EQ(decodePoints(R"([{"x":0.3,"y":0.36},{"y":1,"x":1,"note":"ignored"}])"),
              (Points{{0.3, 0.36}, {1, 1}}));
    // A hand-edited document cannot post a pressure above 1 or below 0.
    const Points clamped = decodePoints(R"([{"x":-0.5,"y":5},{"x":0.5,"y":-2},{"x":7,"y":0.9}])");
    EXPECT_EQ(clamped, (Points{{0, 1}, {0.5, 0}, {1, 0.9}}));
    const PressureCurve curve(clamped);
    for (double p : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        EXPECT_GE(curve.evaluate(p), 0);
        EXPECT_LE(curve.evaluate(p), 1);
    }
    for (auto preset : {PressureCurvePreset::light, PressureCurvePreset::firm}) {
        const Points points = presetControlPoints(preset);
        EXPECT_EQ(decodePoints(protocol::json::serializeJson(toJson(points))), points);
    }
}

TEST(PressureCurveJsonTest, MalformedPointsFailWithTheirKind) {
    struct Case {
        const char* text;
        Kind kind;
    };
    const Case cases[] = {
        {R"([{"x":0.5}])", Kind::keyNotFound},
        {R"([{"y":0.5}])", Kind::keyNotFound},
        {R"([{"x":0.5,"y":null}])", Kind::valueNotFound},
        {R"([{"x":"0.5","y":0.5}])", Kind::typeMismatch},
        {R"([{"x":true,"y":0.5}])", Kind::typeMismatch},
        {R"([[0.5,0.5]])", Kind::typeMismatch},
        {R"({"x":0.5,"y":0.5})", Kind::typeMismatch},
        {R"([{"x":0.5,"y":1e999}])", Kind::dataCorrupted},
        {R"([{"x":0.5,"y":0.5})", Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeError([&] { decodePoints(c.text); }), c.kind) << c.text;
    }
}

TEST(PressureCurveJsonTest, PresetsAreTheirRawStrings) {
    for (auto preset :
         {PressureCurvePreset::linear, PressureCurvePreset::light, PressureCurvePreset::standard,
          PressureCurvePreset::firm, PressureCurvePreset::custom}) {
        const std::string text = protocol::json::serializeJson(toJson(preset));
        // Appended, not "\"" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
        std::string quoted = "\"";
        quoted.append(rawValue(preset)).append("\"");
        EXPECT_EQ(text, quoted);
        EXPECT_EQ(decodePreset(text), preset);
    }
    EXPECT_EQ(decodeError([] { decodePreset(R"("Standard")"); }), Kind::dataCorrupted);
    EXPECT_EQ(decodeError([] { decodePreset(R"("soft")"); }), Kind::dataCorrupted);
    EXPECT_EQ(decodeError([] { decodePreset("2"); }), Kind::typeMismatch);
    EXPECT_EQ(decodeError([] { decodePreset("null"); }), Kind::typeMismatch);
}

} // namespace
} // namespace slatewick::core
