/*
 * Feeds XML text to ReleaseFeed::parse and hand-built release lists to ReleaseFeed::newest, with
 * no network or signature involved. The parsing tests wrap items in a common RSS frame, then check
 * the fields read, the role of the namespace and the inputs refused. The last test covers the
 * choice that follows parsing: which of several releases a linux x86_64 host takes.
 */
#include "platform/update/ReleaseFeed.hpp"

#include <gtest/gtest.h>

#include <string>

namespace slatewick::platform::update {
namespace {

// Passes a view of the string's bytes and not a copy, so the text has to live until the call
// returns. No value means the text was refused, which differs from an empty list.
std::optional<std::vector<UpdateRelease>> parse(const std::string& text) {
    return ReleaseFeed::parse({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The frame binds the nova prefix, so items passed in can use nova: names without declaring them.
// The result stays well formed only if the items are.
std::string feed(const std::string& items) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:nova="https://downloads.tallowfen.com/nova/feed">
  <channel><title>Releases</title>)" +
           items + "</channel></rss>";
}

// The spaces around the display version are deliberate: the expected value is "1.3.0" without
// them.
const std::string fullItem = R"(
    <item>
      <title>1.3.0</title>
      <nova:displayVersion> 1.3.0 </nova:displayVersion>
      <nova:build>43</nova:build>
      <nova:os>linux</nova:os>
      <nova:architecture>x86_64</nova:architecture>
      <nova:installationType>application</nova:installationType>
      <enclosure url="https://downloads.tallowfen.com/nova/linux/a.tar.gz" length="1234"
                 type="application/gzip" nova:signature="c2ln"/>
    </item>)";

TEST(ReleaseFeedTest, ReadsEveryFieldOfAnItem) {
    const auto releases = parse(feed(fullItem));
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 1u);
    // The whole release is compared, so a field filled from the wrong element fails too. The
    // signature is copied as text, and feedSignatureVerified is still false after parsing.
    const UpdateRelease expected{
        .displayVersion = "1.3.0",
        .buildNumber = "43",
        .downloadURL = "https://downloads.tallowfen.com/nova/linux/a.tar.gz",
        .contentLength = 1234,
        .operatingSystem = "linux",
        .architecture = "x86_64",
        .installationType = "application",
        .signature = "c2ln",
        .isDelta = false,
        .feedSignatureVerified = false,
    };
    EXPECT_EQ(releases->front(), expected);
}

TEST(ReleaseFeedTest, NamesCountOnlyInTheirNamespace) {
    // The same local names without our namespace, or a signature without it, are not ours.
    const auto releases = parse(feed(R"(<item xmlns:other="https://example.com/x">
        <other:build>99</other:build><build>98</build><nova:build>7</nova:build>
        <nova:deltaFrom>6</nova:deltaFrom>
        <enclosure url="u" length="12x" signature="plain"/></item>)"));
    // The length "12x" gives 0 and not 12, so a number with trailing characters is dropped whole.
    // The mere presence of nova:deltaFrom makes the item a delta.
    ASSERT_TRUE(releases);
    ASSERT_EQ(releases->size(), 1u);
    EXPECT_EQ(releases->front().buildNumber, "7");
    EXPECT_TRUE(releases->front().isDelta);
    EXPECT_EQ(releases->front().contentLength, 0u);
    EXPECT_FALSE(releases->front().signature);
}

TEST(ReleaseFeedTest, RefusesWhatIsNotAFeed) {
    // Each row must yield no value at all. In the last row the padding alone is as long as the
    // largest size, so the frame pushes it over while the XML stays well formed, and size is the
    // one reason to refuse it.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not XML", "release 1.3.0 at https://x/a.tar.gz"},
        {"unclosed", feed(fullItem).substr(0, 200)},
        {"other root", "<feed><channel/></feed>"},
        {"no channel", "<rss version=\"2.0\"/>"},
        {"document type with entities",
         "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" + feed("")},
        {"external entity",
         "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + feed("<item>&x;</item>")},
        {"too large", feed(std::string(ReleaseFeed::largestFeedSize, ' '))},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(parse(text)) << name;
    }
    // A channel without items is a proper feed that announces nothing, so it gives an empty list
    // and not a refusal.
    const auto none = parse(feed(""));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ReleaseFeedTest, NewestIsTheHighestPlainBuildNumberOfAFullReleaseForThisHost) {
    const auto release = [](std::string build, std::string os = "linux",
                            std::string architecture = "x86_64", bool delta = false) {
        UpdateRelease r;
        r.buildNumber = std::move(build);
        r.operatingSystem = std::move(os);
        r.architecture = std::move(architecture);
        r.isDelta = delta;
        return r;
    };
    const auto newest = [](const std::vector<UpdateRelease>& releases) {
        return ReleaseFeed::newest(releases, "linux", "x86_64");
    };
    EXPECT_FALSE(newest({}));
    EXPECT_FALSE(newest({release("x"), release("")}));
    // Builds compare as numbers: as text, "9" would come out above "10".
    EXPECT_EQ(newest({release("9"), release("10"), release("2")})->buildNumber, "10");
    // The first build has 20 digits and exceeds the largest 64-bit value, 18446744073709551615;
    // the second has a sign. Both are passed over, which leaves 4.
    EXPECT_EQ(newest({release("99999999999999999999"), release("+50"), release("4")})->buildNumber,
              "4");
    struct Case {
        const char* name;
        std::vector<UpdateRelease> releases;
        std::optional<UpdateRelease> picked;
    };
    // The rows compare the complete release picked and not just its build. Where two entries share
    // build 42, only the architecture or the delta flag shows which one was taken.
    const Case cases[] = {
        {"another architecture first, same build",
         {release("42", "linux", "aarch64"), release("42")},
         release("42")},
        {"another architecture newer",
         {release("50", "linux", "aarch64"), release("42")},
         release("42")},
        {"another system newer", {release("50", "macos"), release("42")}, release("42")},
        {"a delta first, same build",
         {release("42", "linux", "x86_64", true), release("42")},
         release("42")},
        {"a newer delta", {release("42"), release("50", "linux", "x86_64", true)}, release("42")},
        {"only items for others", {release("50", "linux", "aarch64"), release("51", "macos")}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(newest(c.releases), c.picked) << c.name;
    }
}

} // namespace
} // namespace slatewick::platform::update
