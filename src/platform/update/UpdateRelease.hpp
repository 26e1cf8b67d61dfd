#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace slatewick::platform::update {

// One release as the feed describes it. Texts are as written in the feed (trimmed); nothing is
// checked here: the policy above decides whether a release may be installed.
struct UpdateRelease {
    std::string displayVersion{};
    std::string buildNumber{};
    std::optional<std::string> downloadURL{};
    // The declared size of the archive; 0 when absent or not a number.
    std::uint64_t contentLength = 0;
    std::string operatingSystem{};
    std::string architecture{};
    std::string installationType{};
    // Base64 text of the archive's detached Ed25519 signature.
    std::optional<std::string> signature{};
    bool isDelta = false;
    // Set by the updater only for releases read from a feed whose own signature it verified.
    bool feedSignatureVerified = false;

    friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

} // namespace slatewick::platform::update
