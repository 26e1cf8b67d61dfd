#include "protocol/DisplayPreferences.hpp"
#include "protocol/json/JsonParser.hpp"

#include <gtest/gtest.h>

namespace slatewick::protocol {
namespace {

TEST(DisplayPreferencesTest, WritesBothKeysAsStrings) {
    const DisplayPreferences preferences{ExtendOrientation::landscape, MirrorFitMode::fill};
    EXPECT_EQ(preferences.encode(), R"({"extendOrientation":"landscape","mirrorFitMode":"fill"})");
    EXPECT_EQ(DisplayPreferences().encode(),
              R"({"extendOrientation":"auto","mirrorFitMode":"fit"})");
    EXPECT_EQ(DisplayPreferences::decode(preferences.encode()), preferences);
}

TEST(DisplayPreferencesTest, MissingKeysDefaultAndBadValuesReject) {
    const struct {
        const char* json;
        DisplayPreferences expected;
    } accepted[] = {
        {"{}", {ExtendOrientation::auto_, MirrorFitMode::fit}},
        {R"({"mirrorFitMode":"fill"})", {ExtendOrientation::auto_, MirrorFitMode::fill}},
        {R"({"extendOrientation":null,"mirrorFitMode":null,"other":3})", {}},
        {R"({"extendOrientation":"portrait"})", {ExtendOrientation::portrait, MirrorFitMode::fit}},
    };
    for (const auto& c : accepted) {
        EXPECT_EQ(DisplayPreferences::decode(c.json), c.expected) << c.json;
    }
    for (const auto* json :
         {R"({"extendOrientation":"Landscape"})", R"({"mirrorFitMode":1})",
          R"({"mirrorFitMode":"FIT"})", R"({"extendOrientation":""})", "[]", "null"}) {
        EXPECT_THROW(DisplayPreferences::decode(json), json::JsonDecodeError) << json;
    }
}

} // namespace
} // namespace slatewick::protocol
