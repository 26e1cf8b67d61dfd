/*
 * Checks the exact text written for JSON trees, and that numbers survive being parsed again.
 * Values are built with the helpers floatNumber, doubleNumber, setOptional and taggedUnion or as
 * plain Json, then passed to serializeJson. Numbers JSON cannot express must throw, whereas broken
 * UTF-8 must not.
 */
#include "protocol/json/JsonWriter.hpp"
#include "protocol/json/JsonEncodeError.hpp"
#include "protocol/json/JsonParser.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace slatewick::protocol::json {
namespace {

TEST(JsonWriterTest, FloatsUseTheShortestTextThatReadsBackToTheSameFloat) {
    // Floats need their own helper: 0.1f widened to double would be written as
    // 0.10000000149011612. The last entry is the smallest positive float, for which one digit is
    // enough.
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {1.0f, "1"},
        {-2.0f, "-2"},
        {16777216.0f, "16777216"},
        {1e-7f, "1e-07"},
        {3.4028235e38f, "3.4028235e+38"},
        {0.33333334f, "0.33333334"},
        {1.4e-45f, "1e-45"},
    };
    for (const auto& c : cases) {
        const auto text = serializeJson(floatNumber(c.value));
        EXPECT_EQ(text, c.text) << c.value;
        // Goes through double and then narrows, as a reader of the text would, and must land on
        // the same float.
        EXPECT_EQ(static_cast<float>(parseJson(text).get<double>()), c.value) << text;
    }
}

TEST(JsonWriterTest, DoublesAreShortestRoundTripAndIntegersHaveNoFraction) {
    // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits. The largest uint64
    // would lose its last digits if it passed through a double.
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {doubleNumber(0.1), "0.1"},
        {doubleNumber(1.0), "1"},
        {doubleNumber(0.1 + 0.2), "0.30000000000000004"},
        {doubleNumber(1e300), "1e+300"},
        {doubleNumber(5e-324), "5e-324"},
        {Json(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
        {Json(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
        {Json(std::uint16_t{65535}), "65535"},
    };
    for (const auto& c : cases) {
        const auto text = serializeJson(c.value);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(parseJson(text), c.value) << text;
    }
}

TEST(JsonWriterTest, NonFiniteNumbersFailToEncode) {
    // JSON has no notation for NaN or the infinities.
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(floatNumber(std::numeric_limits<float>::quiet_NaN()), JsonEncodeError);
    EXPECT_THROW(floatNumber(-std::numeric_limits<float>::infinity()), JsonEncodeError);
    EXPECT_THROW(doubleNumber(inf), JsonEncodeError);
    EXPECT_THROW(doubleNumber(nan), JsonEncodeError);
    // Also when a raw double reached the tree without going through the helpers.
    EXPECT_THROW(serializeJson(Json{{"a", Json::array({1, nan})}}), JsonEncodeError);
}

TEST(JsonWriterTest, WritesCompactObjectsWithOptionalKeysOmitted) {
    Json object = Json::object();
    object["name"] = "a \"quoted\"\n/ name";
    setOptional(object, "present", std::optional<int>(3));
    setOptional(object, "absent", std::optional<int>());
    object["list"] = Json::array({true, false, nullptr});
    object["union"] = taggedUnion("undo");
    // Keys come out sorted by name, not in the order they were set. An empty optional leaves no
    // key, while a null inside the list is written. The quote and the newline are escaped, the
    // slash is not.
    EXPECT_EQ(serializeJson(object),
              R"({"list":[true,false,null],"name":"a \"quoted\"\n/ name","present":3,)"
              R"("union":{"undo":{}}})");
}

TEST(JsonWriterTest, InvalidUtf8InAStringIsReplacedRatherThanFailing) {
    // The byte 0xFF never occurs in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are
    // split because b is a hex digit and would otherwise be read as part of the escape.
    const auto text = serializeJson(Json(std::string("a\xff"
                                                     "b")));
    EXPECT_EQ(text, "\"a\xEF\xBF\xBD"
                    "b\"");
}

} // namespace
} // namespace slatewick::protocol::json
