/*
 * Checks how parsed JSON is read as typed values, and which kind, description and coding path a
 * refused read reports. The tests parse a literal text, wrap the document in a JsonValue and call
 * its reading methods. Where a read must fail, failureOf turns the thrown JsonDecodeError into an
 * optional, so that tables of bad texts can be checked in a loop.
 */
#include "protocol/json/JsonValue.hpp"
#include "protocol/json/JsonParser.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <type_traits>

namespace slatewick::protocol::json {
namespace {

using Kind = JsonDecodeError::Kind;

template <class Read> std::optional<JsonDecodeError> failureOf(std::string_view text, Read read) {
    // Parsed outside the try, so an exception from the parser leaves this helper instead of
    // passing for the read failure a test looks for.
    const auto document = parseJson(text);
    try {
        read(JsonValue(document));
    } catch (const JsonDecodeError& error) {
        // Returned by copy, because the caught error ends with the handler.
        return error;
    }
    return std::nullopt;
}

TEST(JsonValueTest, IntegersRejectFractionsAndValuesOutsideTheirRange) {
    const auto u16 = [](const JsonValue& v) {
        return v.asInteger<std::uint16_t>();
    };
    const auto u32 = [](const JsonValue& v) {
        return v.asInteger<std::uint32_t>();
    };
    const auto i32 = [](const JsonValue& v) {
        return v.asInteger<std::int32_t>();
    };
    const auto i64 = [](const JsonValue& v) {
        return v.asInteger<std::int64_t>();
    };

    EXPECT_EQ(u16(JsonValue(parseJson("65535"))), 65535);
    // A number written with a fraction still counts as an integer when the fraction is zero; 1.5
    // below is refused.
    EXPECT_EQ(u16(JsonValue(parseJson("7.0"))), 7);
    EXPECT_EQ(u32(JsonValue(parseJson("4294967295"))), 4294967295u);
    // 2147483648 does not fit a 32-bit int, so the minimum is written as a subtraction that stays
    // in int.
    EXPECT_EQ(i32(JsonValue(parseJson("-2147483648"))), -2147483647 - 1);
    EXPECT_EQ(i64(JsonValue(parseJson("9223372036854775807"))), 9223372036854775807);

    // A number that does not fit is dataCorrupted, while a value that is no number at all is
    // typeMismatch. 1e5 is whole, but 100000 is above 65535.
    const struct {
        const char* text;
        Kind kind;
    } u16Failures[] = {
        {"65536", Kind::dataCorrupted}, {"-1", Kind::dataCorrupted},   {"1.5", Kind::dataCorrupted},
        {"1e5", Kind::dataCorrupted},   {"\"6\"", Kind::typeMismatch}, {"true", Kind::typeMismatch},
        {"null", Kind::typeMismatch},   {"[6]", Kind::typeMismatch},
    };
    for (const auto& c : u16Failures) {
        const auto error = failureOf(c.text, u16);
        // Stops the test here when nothing was thrown, since the next line dereferences the
        // optional.
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->kind(), c.kind) << c.text;
    }
    for (const auto* text : {"4294967296", "-0.5", "18446744073709551616"}) {
        EXPECT_TRUE(failureOf(text, u32)) << text;
    }
    for (const auto* text : {"2147483648", "-2147483649", "0.1"}) {
        EXPECT_TRUE(failureOf(text, i32)) << text;
    }
    // 2^63 is one above the largest int64 but would still fit an unsigned 64-bit integer, so the
    // sign of the target type matters.
    EXPECT_TRUE(failureOf("9223372036854775808", i64));
    EXPECT_TRUE(failureOf("9.3e18", i64));
}

TEST(JsonValueTest, FloatsAndDoublesAcceptNumbersThatFitOnly) {
    EXPECT_EQ(JsonValue(parseJson("0.1")).asFloat(), 0.1f);
    EXPECT_EQ(JsonValue(parseJson("3")).asDouble(), 3.0);
    // As a double this text is slightly above the largest float, about 3.40282347e38, yet it
    // rounds to that float and must be accepted. 3.4028236e38 below lies past the rounding
    // midpoint, about 3.40282357e38, and is refused.
    EXPECT_EQ(JsonValue(parseJson("3.4028235e+38")).asFloat(), std::numeric_limits<float>::max());
    EXPECT_EQ(JsonValue(parseJson("-3.4028235e38")).asFloat(), -std::numeric_limits<float>::max());
    EXPECT_TRUE(failureOf("3.4028236e38", [](const JsonValue& v) { return v.asFloat(); }));
    EXPECT_TRUE(failureOf("-3.5e38", [](const JsonValue& v) { return v.asFloat(); }));
    EXPECT_TRUE(failureOf("\"1\"", [](const JsonValue& v) { return v.asDouble(); }));
}

TEST(JsonValueTest, TaggedUnionsNeedExactlyOneCaseKeyHoldingAnObject) {
    const auto read = [](const JsonValue& v) {
        return v.asTaggedUnion({"undo", "redo", "hold"});
    };
    // The key extra is not among the cases, so it does not count towards the one key allowed. The
    // index is the position in the list passed in, here 1 for redo, and the path of the fields
    // starts with the case key.
    const auto document = parseJson(R"({"extra": 1, "redo": {"ignored": true}})");
    const auto found = JsonValue(document).asTaggedUnion({"undo", "redo", "hold"});
    EXPECT_EQ(found.index, 1u);
    EXPECT_EQ(found.fields.path(), "redo");

    // The first three texts hold zero, zero and two case keys. The next two hold exactly one, so
    // they get as far as the check of its value, and the last is no object to begin with.
    const struct {
        const char* text;
        const char* description;
    } failures[] = {
        {"{}", "Invalid number of keys found, expected one."},
        {R"({"other": {}})", "Invalid number of keys found, expected one."},
        {R"({"undo": {}, "redo": {}})", "Invalid number of keys found, expected one."},
        {R"({"undo": true})", "Expected to decode Dictionary but found a boolean instead."},
        {R"({"undo": null})", "Expected to decode Dictionary but found null instead."},
        {R"(["undo"])", "Expected to decode Dictionary but found an array instead."},
    };
    for (const auto& c : failures) {
        const auto error = failureOf(c.text, read);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->kind(), Kind::typeMismatch) << c.text;
        EXPECT_EQ(error->description(), c.description) << c.text;
    }
}

// To optional, a missing key and a null are the same: both give an empty result. Only required
// tells them apart, by the kind of error and by its path.
TEST(JsonValueTest, ObjectsTellMissingFromNullAndNameThePath) {
    const auto document = parseJson(R"({"a": {"list": [1, {"b": null}]}})");
    const auto root = JsonValue(document).asObject();
    EXPECT_FALSE(root.optional("missing"));
    const auto inner = root.required("a").asObject().required("list").asArray().at(1).asObject();
    EXPECT_FALSE(inner.optional("b"));
    try {
        inner.required("b");
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.kind(), Kind::valueNotFound);
        // For a null the path includes the key, because the value exists. For the missing key
        // below, it ends at the object that was searched.
        EXPECT_EQ(error.codingPath(), "a.list[1].b");
    }
    try {
        inner.required("c");
        FAIL();
    } catch (const JsonDecodeError& error) {
        EXPECT_EQ(error.kind(), Kind::keyNotFound);
        EXPECT_EQ(error.codingPath(), "a.list[1]");
    }
}

TEST(JsonValueTest, AValueMadeFromATemporaryDocumentKeepsItAlive) {
    // Every value read from the root shares the document, so each outlives the root.
    const auto name = [] {
        const JsonValue root(parseJson(R"({"list": [{"name": "kept"}]})"));
        // Returning destroys root, so the checks below read a value whose root is already gone.
        return root.asObject().required("list").asArray().at(0).asObject().required("name");
    }();
    EXPECT_EQ(name.asString(), "kept");
    EXPECT_EQ(name.path(), "list[0].name");
    const auto fields =
        JsonValue(parseJson(R"({"case": {"x": 2}})")).asTaggedUnion({"case"}).fields;
    EXPECT_EQ(fields.required("x").asInteger<int>(), 2);

    // Checked at compile time: the build breaks if a JsonValue can be made from a const temporary,
    // or a JsonObject from any temporary document.
    static_assert(!std::is_constructible_v<JsonValue, const Json&&>);
    static_assert(!std::is_constructible_v<JsonObject, Json&&, std::string>);
}

TEST(JsonValueTest, StringCasesMatchExactly) {
    // The result is the position of the matching string in the list. Matching is case-sensitive,
    // and a number is refused like an unknown string.
    EXPECT_EQ(JsonValue(parseJson("\"right\"")).asStringCase({"left", "right"}), 1u);
    for (const auto* text : {"\"Right\"", "\"\"", "1"}) {
        EXPECT_TRUE(failureOf(text, [](const JsonValue& v) {
            return v.asStringCase({"left", "right"});
        })) << text;
    }
}

} // namespace
} // namespace slatewick::protocol::json
