/*
 * Decides whether the update settings and an offered release are acceptable, answering with an
 * error or nothing. validateConfiguration compares the dictionary with the constants. vetRelease
 * checks the release's platform and feed flag, takes the running version and build from the
 * dictionary and hands over to validateRelease, which parses the numbers, compares versions and
 * matches the download address. The constants are the only state, so the checks do not depend on
 * earlier calls, and a failure does not say which condition caused it.
 */
#include "shell/update/UpdatePolicy.hpp"

#include "platform/update/Ed25519.hpp"
#include "shell/update/BuildInformation.hpp"
#include "shell/update/UpdateStrings.hpp"

#include <charconv>
#include <regex>

namespace slatewick::shell::update {
namespace {

using platform::DefaultsValue;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text is one or more digits, ".", digits, ".", digits.
bool isReleaseVersion(std::string_view text) {
    int groups = 0;
    std::size_t i = 0;
    // Each pass reads one group and the dot after it. "1.2.3" leaves with three groups; "1.2" ends
    // with two, "1..2" stops at an empty group and "1.2." at the dot with nothing behind it.
    while (i < text.size()) {
        const auto start = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        if (i == start) {
            return false;
        }
        ++groups;
        if (i == text.size()) {
            break;
        }
        if (text[i] != '.' || groups == 3) {
            return false;
        }
        ++i;
        if (i == text.size()) {
            return false;
        }
    }
    return groups == 3;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so next must be the end: "42a" fails.
    // A number too large for 64 bits sets error instead of wrapping round.
    if (text.empty() || !isDigit(text.front()) || error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

// The build number of a release: digits only, in canonical form ("0042" and "+42" fail).
std::optional<std::uint64_t> canonicalBuild(std::string_view text) {
    const auto value = parseUnsigned(text);
    if (!value || std::to_string(*value) != text) {
        return std::nullopt;
    }
    return value;
}

// The running build is read more leniently: an optional "+" before the digits.
std::optional<std::uint64_t> runningBuildNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // One sign at most has been removed, so "+42" gives 42 while "+" and "++42" fail. Leading
    // zeros are accepted here, unlike in canonicalBuild.
    return parseUnsigned(text);
}

// Puts a backslash before pattern characters so that a host is matched literally; an unescaped "."
// would accept any character in its place. "-" is left alone, so the result belongs outside square
// brackets.
std::string escapedForPattern(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\/").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// A missing key gives null, and the helpers below turn null into false, so an absent setting fails
// the check and no default stands in for it.
template <typename T> const T* entry(const InformationDictionary& information, const char* key) {
    const auto found = information.find(key);
    return found == information.end() ? nullptr : found->second.getIf<T>();
}

bool hasString(const InformationDictionary& information, const char* key,
               std::string_view expected) {
    const auto* value = entry<std::string>(information, key);
    return value != nullptr && *value == expected;
}

bool hasBool(const InformationDictionary& information, const char* key, bool expected) {
    const auto* value = entry<bool>(information, key);
    return value != nullptr && *value == expected;
}

bool hasInteger(const InformationDictionary& information, const char* key, std::int64_t expected) {
    const auto* value = entry<std::int64_t>(information, key);
    return value != nullptr && *value == expected;
}

} // namespace

std::string_view localizationKey(UpdatePolicyError error) {
    return error == UpdatePolicyError::invalidConfiguration ? "update.invalid_configuration"
                                                            : "update.untrusted_release";
}

std::string localizedDescription(UpdatePolicyError error) {
    return localizedUpdateText(localizationKey(error));
}

bool UpdatePolicy::isCodeSignatureTrusted() {
    return buildInformation.official;
}

UpdatePolicy::Failure
UpdatePolicy::validateConfiguration(const InformationDictionary& information) const {
    namespace key = informationKey;
    // Texts are compared with the constants, flags and numbers with literals. Only these entries
    // are looked at: extra keys do no harm, and the running version and build are left to
    // vetRelease.
    const bool valid = hasString(information, key::bundleIdentifier, constants_.bundleIdentifier) &&
                       hasString(information, key::feedURL, constants_.feedURL) &&
                       hasString(information, key::publicKey, constants_.feedPublicKey) &&
                       hasBool(information, key::requireSignedFeed, true) &&
                       hasInteger(information, key::signedFeedFailureExpiration, 0) &&
                       hasBool(information, key::verifyBeforeExtraction, true) &&
                       hasBool(information, key::automaticChecks, true) &&
                       hasInteger(information, key::checkInterval, 86400) &&
                       hasBool(information, key::allowsAutomaticUpdates, false) &&
                       hasBool(information, key::automaticallyUpdate, false) &&
                       hasBool(information, key::systemProfiling, false);
    if (!valid) {
        return UpdatePolicyError::invalidConfiguration;
    }
    return std::nullopt;
}

UpdatePolicy::Failure UpdatePolicy::vetRelease(const platform::update::UpdateRelease& release,
                                               const InformationDictionary& information) const {
    // The feed signature is not computed here; the flag on the release is taken as the result.
    if (!release.feedSignatureVerified || release.operatingSystem != constants_.operatingSystem ||
        release.architecture != constants_.architecture || release.isDelta) {
        return UpdatePolicyError::untrustedRelease;
    }
    const auto* runningVersion = entry<std::string>(information, informationKey::shortVersion);
    const auto* runningBuild = entry<std::string>(information, informationKey::version);
    // Without both values there is nothing to prove that the release is newer, so it is refused.
    if (runningVersion == nullptr || runningBuild == nullptr) {
        return UpdatePolicyError::untrustedRelease;
    }
    return validateRelease(release.downloadURL, release.displayVersion, release.buildNumber,
                           *runningVersion, *runningBuild, release.contentLength, release.signature,
                           release.installationType);
}

UpdatePolicy::Failure UpdatePolicy::validateRelease(
    const std::optional<std::string>& fileURL, std::string_view displayVersion,
    std::string_view buildNumber, std::string_view runningVersion, std::string_view runningBuild,
    std::uint64_t contentLength, const std::optional<std::string>& signature,
    std::string_view installationType) const {
    const auto build = canonicalBuild(buildNumber);
    const auto running = runningBuildNumber(runningBuild);
    // The version may stay equal but the build must rise. With 1.4.0 build 41 running, 1.4.0 build
    // 42 passes, 1.5.0 build 41 fails and 1.3.9 build 50 fails. The optionals are tested before
    // they are dereferenced, so keep that order. The signature is only measured here: text that
    // does not decode counts as length 0, which differs from the built-in 64.
    const bool valid = isReleaseVersion(displayVersion) &&
                       compareNumerically(displayVersion, runningVersion) >= 0 && build &&
                       running && *running < *build && contentLength >= 1 &&
                       contentLength <= constants_.largestReleaseSize &&
                       installationType == constants_.requiredInstallationType && signature &&
                       platform::update::decodeBase64Exact(*signature)
                               .value_or(std::vector<std::uint8_t>{})
                               .size() == constants_.signatureLength &&
                       fileURL && matchesDownloadPattern(*fileURL);
    if (!valid) {
        return UpdatePolicyError::untrustedRelease;
    }
    return std::nullopt;
}

bool UpdatePolicy::matchesDownloadPattern(const std::string& url) const {
    // A segment: a word character or "-", then word characters, "." or "-".
    const std::string segment = "[A-Za-z0-9_-][A-Za-z0-9_.-]*";
    const std::string archive = segment + "\\.(tar\\.gz|tar\\.zst)";
    // No slash is added between the path and what follows, so downloadPath must end with one. Any
    // number of folders may come next: "app.tar.gz" and "2.1.0/app.tar.gz" both match.
    const std::regex onDownloadHost("https://" + escapedForPattern(constants_.downloadHost) +
                                    escapedForPattern(constants_.downloadPath) + "(" + segment +
                                    "/)*" + archive);
    // Only the organisation is fixed; the repository and the release tag can be any segment, as in
    // "viewer/releases/download/v2.1.0/app.tar.zst" after the organisation.
    const std::regex onCodeHost("https://" + escapedForPattern(constants_.codeHost) + "/" +
                                escapedForPattern(constants_.organisation) + "/" + segment +
                                "/releases/download/" + segment + "/" + archive);
    // regex_match must cover the whole text, so an address with something before or after the
    // pattern fails.
    return std::regex_match(url, onDownloadHost) || std::regex_match(url, onCodeHost);
}

int UpdatePolicy::compareNumerically(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            auto runEnd = [](std::string_view s, std::size_t k) {
                while (k < s.size() && isDigit(s[k])) {
                    ++k;
                }
                return k;
            };
            // Leading zeros do not change a number's value.
            while (i + 1 < a.size() && a[i] == '0' && isDigit(a[i + 1])) {
                ++i;
            }
            while (j + 1 < b.size() && b[j] == '0' && isDigit(b[j + 1])) {
                ++j;
            }
            const auto endA = runEnd(a, i);
            const auto endB = runEnd(b, j);
            const auto lengthA = endA - i;
            const auto lengthB = endB - j;
            // Without leading zeros the longer run is the larger number: in 1.10.0 against 1.9.0,
            // "10" has two digits and "9" one, giving 1. No run is converted to an integer, so
            // none can overflow.
            if (lengthA != lengthB) {
                return lengthA < lengthB ? -1 : 1;
            }
            // For runs of equal length, text order is also number order.
            if (const int order = a.substr(i, lengthA).compare(b.substr(j, lengthB)); order != 0) {
                return order < 0 ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            // The casts make bytes above 127 sort after ASCII whether or not char is signed.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) {
        return 0;
    }
    // The text that runs out first is the smaller, so "1.2" comes below "1.2.0".
    return i == a.size() ? -1 : 1;
}

} // namespace slatewick::shell::update
