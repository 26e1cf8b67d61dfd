#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonDecodeError.hpp"

#include <gtest/gtest.h>

namespace slatewick::protocol::json {
namespace {

using Kind = JsonDecodeError::Kind;

Kind parseFailure(std::string_view text, const JsonLimits& limits = {}) {
    try {
        parseJson(text, limits);
    } catch (const JsonDecodeError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "parsed: " << text;
    return Kind::typeMismatch;
}

TEST(JsonParserTest, RejectsMalformedDocumentsAndNumbersThatDoNotFit) {
    for (const auto* text : {"", "{", "{\"a\":}", "[1,]", "1e999", "-1e999", "{\"a\":1e400}", "NaN",
                             "Infinity", "\"\xff\"", "{} trailing", "{'a':1}"}) {
        EXPECT_EQ(parseFailure(text), Kind::dataCorrupted) << text;
    }
}

TEST(JsonParserTest, EnforcesTheDepthLimit) {
    const JsonLimits limits{.maxBytes = 1 << 20, .maxDepth = 4};
    EXPECT_NO_THROW(parseJson("[[[{\"a\":1}]]]", limits));
    EXPECT_EQ(parseFailure("[[[[{}]]]]", limits), Kind::dataCorrupted);

    // Hostile nesting at the default limit fails cleanly, well before anything recursive.
    const std::string deep(100000, '[');
    EXPECT_EQ(parseFailure(deep + std::string(100000, ']')), Kind::dataCorrupted);
    EXPECT_NO_THROW(parseJson(std::string(64, '[') + std::string(64, ']')));
    EXPECT_EQ(parseFailure(std::string(65, '[') + std::string(65, ']')), Kind::dataCorrupted);
}

TEST(JsonParserTest, EnforcesTheSizeLimitBeforeParsing) {
    const JsonLimits limits{.maxBytes = 16, .maxDepth = 64};
    EXPECT_NO_THROW(parseJson("[1,2,3,4,5,6,77]", limits));
    EXPECT_EQ(parseFailure("[1,2,3,4,5,6,7,8]", limits), Kind::dataCorrupted);

    std::string huge = "[0";
    for (int i = 0; i < 600000; ++i) {
        huge += ",0";
    }
    huge += "]";
    EXPECT_EQ(parseFailure(huge), Kind::dataCorrupted);
}

} // namespace
} // namespace slatewick::protocol::json
