/*
 * Pins down which releases and configurations UpdatePolicy accepts, mostly by starting from a
 * value that passes and spoiling one thing at a time. An empty result means accepted, and a
 * refusal is an UpdatePolicyError. The release rules are driven through validateRelease with plain
 * facts, then vetRelease is checked with a whole release plus the running program's information
 * dictionary. Further tests cover the configuration dictionary, the built-in constants and the
 * numeric ordering of versions.
 */
#include "shell/update/UpdatePolicy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace slatewick::shell::update {
namespace {

// The unpadded part of a 64-byte signature in base64: 64 bytes are 21 groups of 3 plus 1 left
// over, so 84 + 4 = 88 characters, the last two being "==". Users append that padding themselves.
const std::string goodSignature(88 - 2, 'A');

UpdatePolicy policy() {
    return UpdatePolicy(UpdateConstants::builtIn());
}

// A release that passes every rule; each row changes one thing.
struct ReleaseFacts {
    std::optional<std::string> url =
        "https://downloads.tallowfen.com/nova/linux/slatewick-nova-1.3.0.tar.gz";
    std::string displayVersion = "1.3.0";
    std::string build = "42";
    // Both running values lie below the offered ones (1.2.0 < 1.3.0, 41 < 42), so a row can upset
    // the version or the build alone.
    std::string runningVersion = "1.2.0";
    std::string runningBuild = "41";
    std::uint64_t length = 1000;
    std::optional<std::string> signature = goodSignature + "==";
    std::string installationType = "application";
};

// The change is a plain function pointer, so a row's lambda can't capture anything; it may still
// use namespace-scope names such as goodSignature.
struct ReleaseCase {
    const char* name;
    void (*change)(ReleaseFacts&);
    bool accepted;
};

// Gives signatures of a chosen decoded size. 63 bytes give 84 characters with no padding. 65 bytes
// give 84 + "AAA=" = 88 characters, as many as a good 64-byte signature, so text length alone
// can't refuse that row.
std::string base64OfBytes(std::size_t count) {
    // Every 3 zero bytes are "AAAA"; the tail is padded.
    std::string text(count / 3 * 4, 'A');
    if (count % 3 == 1) {
        text += "AA==";
    } else if (count % 3 == 2) {
        text += "AAA=";
    }
    return text;
}

// The unchanged release comes first and must pass; otherwise a refusal further down would say
// nothing about the row's own change. Some rows pair up at a boundary, such as the length limit
// and one byte above it. Others look valid once parsed loosely: "0042" and "+42" both read as 42,
// which beats 41, yet are refused for their form. The running build is treated more leniently, as
// "+41" passes.
const ReleaseCase releaseCases[] = {
    {"the good release", [](ReleaseFacts&) {}, true},
    {"two-number version", [](ReleaseFacts& f) { f.displayVersion = "2.0"; }, false},
    {"leading letter", [](ReleaseFacts& f) { f.displayVersion = "v2.0.1"; }, false},
    {"four numbers", [](ReleaseFacts& f) { f.displayVersion = "1.3.0.1"; }, false},
    {"trailing dot", [](ReleaseFacts& f) { f.displayVersion = "1.3."; }, false},
    {"multi-digit parts", [](ReleaseFacts& f) { f.displayVersion = "2.0.10"; }, true},
    {"lower version", [](ReleaseFacts& f) { f.displayVersion = "1.1.9"; }, false},
    {"numeric, not text, order",
     [](ReleaseFacts& f) {
         // As text "1.10.0" sorts before "1.9.0", because '1' < '9'; the release passes only if 10
         // and 9 are compared as numbers.
         f.runningVersion = "1.9.0";
         f.displayVersion = "1.10.0";
     },
     true},
    {"same version, higher build", [](ReleaseFacts& f) { f.displayVersion = "1.2.0"; }, true},
    {"same build", [](ReleaseFacts& f) { f.build = "41"; }, false},
    {"lower build", [](ReleaseFacts& f) { f.build = "40"; }, false},
    {"leading zero in build", [](ReleaseFacts& f) { f.build = "0042"; }, false},
    {"plus sign in build", [](ReleaseFacts& f) { f.build = "+42"; }, false},
    {"build beyond 64 bits", [](ReleaseFacts& f) { f.build = "18446744073709551616"; }, false},
    {"running build with a plus", [](ReleaseFacts& f) { f.runningBuild = "+41"; }, true},
    {"running build empty", [](ReleaseFacts& f) { f.runningBuild = ""; }, false},
    {"running build not a number", [](ReleaseFacts& f) { f.runningBuild = "dev"; }, false},
    {"length 0", [](ReleaseFacts& f) { f.length = 0; }, false},
    {"length exactly the limit", [](ReleaseFacts& f) { f.length = 536870912; }, true},
    {"length one above the limit", [](ReleaseFacts& f) { f.length = 536870913; }, false},
    {"other installation type", [](ReleaseFacts& f) { f.installationType = "package"; }, false},
    {"no signature", [](ReleaseFacts& f) { f.signature.reset(); }, false},
    {"signature of 63 bytes", [](ReleaseFacts& f) { f.signature = base64OfBytes(63); }, false},
    {"signature of 65 bytes", [](ReleaseFacts& f) { f.signature = base64OfBytes(65); }, false},
    {"signature with a line break",
     [](ReleaseFacts& f) {
         // Without the line break this is the good signature again, so a decoder that skips
         // whitespace would wrongly let it through.
         f.signature = goodSignature.substr(0, 40) + "\n" + goodSignature.substr(40) + "==";
     },
     false},
    {"no URL", [](ReleaseFacts& f) { f.url.reset(); }, false},
    {"plain http",
     [](ReleaseFacts& f) { f.url = "http://downloads.tallowfen.com/nova/linux/a.tar.gz"; }, false},
    {"query string",
     [](ReleaseFacts& f) { f.url = "https://downloads.tallowfen.com/nova/linux/a.tar.gz?x=1"; },
     false},
    {"zip file",
     [](ReleaseFacts& f) { f.url = "https://downloads.tallowfen.com/nova/linux/a.zip"; }, false},
    {"disk image",
     [](ReleaseFacts& f) { f.url = "https://downloads.tallowfen.com/nova/linux/a.dmg"; }, false},
    {"zstd archive in a subfolder",
     [](ReleaseFacts& f) {
         // Accepted to show that deeper folders, underscores, hyphens and the .tar.zst ending are
         // allowed.
         f.url = "https://downloads.tallowfen.com/nova/linux/1.3/a_b-c.tar.zst";
     },
     true},
    {"segment starting with a dot",
     [](ReleaseFacts& f) { f.url = "https://downloads.tallowfen.com/nova/linux/.hidden/a.tar.gz"; },
     false},
    {"dot-dot segment",
     [](ReleaseFacts& f) { f.url = "https://downloads.tallowfen.com/nova/linux/../a.tar.gz"; },
     false},
    {"other host",
     [](ReleaseFacts& f) { f.url = "https://downloadsXtallowfen.com/nova/linux/a.tar.gz"; }, false},
    {"host with a suffix",
     [](ReleaseFacts& f) {
         // The allowed host is a mere prefix here, so the match has to cover the host up to the
         // slash.
         f.url = "https://downloads.tallowfen.com.evil.net/nova/linux/a.tar.gz";
     },
     false},
    {"case differs",
     [](ReleaseFacts& f) { f.url = "https://downloads.tallowfen.com/Nova/linux/a.tar.gz"; }, false},
    {"code host release asset",
     [](ReleaseFacts& f) {
         f.url = "https://github.com/tallowfen/nova/releases/download/v1.3.0/nova-1.3.0.tar.gz";
     },
     true},
    {"code host, other organisation",
     [](ReleaseFacts& f) {
         // Differs from the accepted row above only in the organisation.
         f.url = "https://github.com/mallory/nova/releases/download/v1.3.0/nova-1.3.0.tar.gz";
     },
     false},
    {"code host, not a release asset",
     [](ReleaseFacts& f) { f.url = "https://github.com/tallowfen/nova/raw/main/nova.tar.gz"; },
     false},
};

TEST(UpdatePolicyTest, ValidateReleaseAppliesEveryRule) {
    for (const auto& row : releaseCases) {
        // Built afresh for each row, so no change leaks into the next one.
        ReleaseFacts facts;
        row.change(facts);
        const auto failure = policy().validateRelease(
            facts.url, facts.displayVersion, facts.build, facts.runningVersion, facts.runningBuild,
            facts.length, facts.signature, facts.installationType);
        if (row.accepted) {
            EXPECT_FALSE(failure) << row.name;
        } else {
            // Every refusal gives the same error, so the test can't tell which rule fired. A new
            // row should therefore break a single rule.
            EXPECT_EQ(failure, UpdatePolicyError::untrustedRelease) << row.name;
        }
    }
}

TEST(UpdatePolicyTest, VetReleaseNeedsAVerifiedFeedOurPlatformAndAFullRelease) {
    // The architecture comes from the built-in constants, so the release matches whatever platform
    // the test is compiled for.
    platform::update::UpdateRelease good{
        .displayVersion = "1.3.0",
        .buildNumber = "42",
        .downloadURL = "https://downloads.tallowfen.com/nova/linux/a.tar.gz",
        .contentLength = 10,
        .operatingSystem = "linux",
        .architecture = UpdateConstants::builtIn().architecture,
        .installationType = "application",
        .signature = goodSignature + "==",
        .isDelta = false,
        .feedSignatureVerified = true,
    };
    const auto information = makeInformationDictionary(UpdateConstants::builtIn(), "1.2.0", "41");
    EXPECT_FALSE(policy().vetRelease(good, information));

    const std::pair<const char*, void (*)(platform::update::UpdateRelease&)> refused[] = {
        {"unverified feed",
         [](auto& r) {
             r.feedSignatureVerified = false;
         }},
        {"other OS",
         [](auto& r) {
             r.operatingSystem = "macos";
         }},
        {"other architecture",
         [](auto& r) {
             r.architecture = "riscv64";
         }},
        {"delta",
         [](auto& r) {
             r.isDelta = true;
         }},
        {"a rule of validateRelease",
         [](auto& r) {
             // Equal to the running build "41" in the dictionary, which shows that vetRelease also
             // applies the version and build rules.
             r.buildNumber = "41";
         }},
    };
    for (const auto& [name, change] : refused) {
        auto release = good;
        change(release);
        EXPECT_EQ(policy().vetRelease(release, information), UpdatePolicyError::untrustedRelease)
            << name;
    }
    auto noBuild = information;
    noBuild.erase(informationKey::version);
    EXPECT_EQ(policy().vetRelease(good, noBuild), UpdatePolicyError::untrustedRelease);
    auto numericBuild = information;
    // The integer 41 in place of the text "41" must be refused, not converted, although build 42
    // would then count as newer.
    numericBuild[informationKey::version] = 41;
    EXPECT_EQ(policy().vetRelease(good, numericBuild), UpdatePolicyError::untrustedRelease);
}

TEST(UpdatePolicyTest, ConfigurationMustBeExactlyTheBuiltInOne) {
    const auto& constants = UpdateConstants::builtIn();
    const auto good = makeInformationDictionary(constants, "1.2.0", "41");
    EXPECT_FALSE(policy().validateConfiguration(good));
    EXPECT_FALSE(policy().validateConfiguration(applicationInformation()));
    EXPECT_EQ(policy().validateConfiguration({}), UpdatePolicyError::invalidConfiguration);

    namespace key = informationKey;
    // A list of pairs lets a key occur twice, once with a wrong value and once with a wrong type,
    // such as "YES" for a flag.
    const std::pair<const char*, platform::DefaultsValue> changes[] = {
        {key::bundleIdentifier, "com.example.other"},
        {key::feedURL, "https://downloads.tallowfen.com/nova/linux/other.xml"},
        {key::publicKey, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
        {key::requireSignedFeed, false},
        {key::requireSignedFeed, "YES"},
        {key::signedFeedFailureExpiration, 60},
        {key::verifyBeforeExtraction, false},
        {key::automaticChecks, false},
        {key::checkInterval, 3600},
        {key::checkInterval, "86400"},
        {key::allowsAutomaticUpdates, true},
        {key::automaticallyUpdate, true},
        {key::systemProfiling, true},
    };
    for (const auto& [name, value] : changes) {
        auto changed = good;
        changed[name] = value;
        EXPECT_EQ(policy().validateConfiguration(changed), UpdatePolicyError::invalidConfiguration)
            << name;
        // A missing key must fail like a wrong one. This also proves that the good dictionary
        // holds the key: had it been absent there, erasing it would restore an accepted
        // dictionary.
        changed.erase(name);
        EXPECT_EQ(policy().validateConfiguration(changed), UpdatePolicyError::invalidConfiguration)
            << name << " missing";
    }
}

TEST(UpdatePolicyTest, OnlyAnOfficialBuildUpdatesItself) {
    // The test build is configured like any build made from a checkout.
    EXPECT_FALSE(UpdatePolicy::isCodeSignatureTrusted());
}

TEST(UpdatePolicyTest, BuiltInKeyIsAnEd25519PublicKey) {
    const auto& constants = UpdateConstants::builtIn();
    // An Ed25519 public key has 32 bytes: 10 groups of 3 plus 2 left over make 40 + 4 = 44 base64
    // characters.
    EXPECT_EQ(constants.feedPublicKey.size(), 44u);
    EXPECT_TRUE(constants.feedURL.starts_with("https://" + constants.downloadHost +
                                              constants.downloadPath));
}

TEST(UpdatePolicyTest, NumericComparisonOrdersDigitRunsAsNumbers) {
    // The result must be exactly -1, 0 or 1. Leading zeros don't count (02 equals 2), and a text
    // that continues past the other is the greater. The last pair starts with 2^64, which would
    // wrap to 0 in 64 bits and fall below 9, so long digit runs must not overflow.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.10.0", "1.9.0", 1},  {"1.9.0", "1.10.0", -1},
        {"1.2.0", "1.2.0", 0},   {"1.02.0", "1.2.0", 0},
        {"1.2", "1.2.0", -1},    {"2.0.0", "10.0.0", -1},
        {"1.2.0", "1.2.0a", -1}, {"18446744073709551616.0.0", "9.0.0", 1},
    };
    for (const auto& [a, b, order] : cases) {
        EXPECT_EQ(UpdatePolicy::compareNumerically(a, b), order) << a << " vs " << b;
    }
}

} // namespace
} // namespace slatewick::shell::update
