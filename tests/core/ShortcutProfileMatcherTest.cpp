#include "core/ShortcutProfileMatcher.hpp"

#include <gtest/gtest.h>

namespace slatewick::core {
namespace {

ShortcutProfile profile(std::string id, std::vector<std::string> patterns) {
    return ShortcutProfile(std::move(id), "Name", std::move(patterns), {});
}

TEST(ShortcutProfileMatcherTest, MatchesBuiltInProfilesByBundleIdentifier) {
    const auto builtIns = ShortcutProfile::builtInProfiles();
    const struct {
        const char* bundle;
        const char* profileID;
    } cases[] = {
        {" ORG.KRITA ", "krita"},         // exact pass, trimmed and lower-cased
        {"org.kde.krita.extra", "krita"}, // prefix pass
        {"org.kritazzz", "krita"},        // a plain prefix, dots mean nothing
        {"com.adobe.photoshop", "photoshop"},
        {"jp.co.celsys.clipstudiopaint.beta", "csp"},
        {"\torg.blenderfoundation.blender\n", "blender"},
        // What a Linux desktop reports: Flatpak id, desktop-file id or window class.
        {"org.blender.Blender", "blender"},
        {"blender", "blender"},
        {"krita", "krita"},
        {"com.example.unknown", "general"},
        {"", "general"},
        {"   ", "general"},
        {"org.krit", "general"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutProfileMatcher::match(c.bundle, builtIns).id, c.profileID) << c.bundle;
    }
}

TEST(ShortcutProfileMatcherTest, ExactMatchesBeatEarlierPrefixMatches) {
    const std::vector<ShortcutProfile> profiles{profile("A", {"a.b"}), profile("B", {"a.b.c"})};
    EXPECT_EQ(ShortcutProfileMatcher::match("a.b.c", profiles).id, "B");
    EXPECT_EQ(ShortcutProfileMatcher::match("a.b.cd", profiles).id, "A");
}

TEST(ShortcutProfileMatcherTest, PatternsAreNotTrimmedAndEmptyPatternsNeverMatch) {
    const std::vector<ShortcutProfile> profiles{
        profile("blank", {" com.example.app", ""}),
        profile("general", {"unused"}),
        profile("precomposed", {"com.caf\u00E9"}),
    };
    EXPECT_EQ(ShortcutProfileMatcher::match("com.example.app", profiles).id, "general");
    EXPECT_EQ(ShortcutProfileMatcher::match("com.example.app.more", profiles).id, "general");
    // Canonically equivalent spellings of the same name match.
    EXPECT_EQ(ShortcutProfileMatcher::match("com.cafe\u0301", profiles).id, "precomposed");
    EXPECT_EQ(ShortcutProfileMatcher::match("COM.CAFE\u0301.X", profiles).id, "precomposed");
}

TEST(ShortcutProfileMatcherTest, FallsBackToTheListsGeneralThenTheBuiltInOne) {
    const std::vector<ShortcutProfile> withGeneral{profile("x", {"x"}), profile("general", {"g"}),
                                                   profile("general", {"h"})};
    // A blank identifier looks at no pattern, not even the "general" profile's own.
    const auto fromList = ShortcutProfileMatcher::match("  ", withGeneral);
    EXPECT_EQ(fromList.bundleIDPatterns, std::vector<std::string>{"g"});

    const std::vector<ShortcutProfile> withoutGeneral{profile("x", {"x"})};
    const auto builtIn = ShortcutProfileMatcher::match("com.other", withoutGeneral);
    EXPECT_EQ(builtIn, ShortcutProfile::general());
    EXPECT_TRUE(builtIn.bundleIDPatterns.empty());
    EXPECT_EQ(builtIn.quickKeys.size(), 9u);
    EXPECT_EQ(ShortcutProfileMatcher::match("org.krita", {}), ShortcutProfile::general());
}

} // namespace
} // namespace slatewick::core
