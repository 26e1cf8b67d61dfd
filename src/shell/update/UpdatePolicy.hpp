#pragma once

#include "platform/update/UpdateRelease.hpp"
#include "shell/update/UpdateConstants.hpp"
#include "shell/update/UpdatePolicyError.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::shell::update {

// The fixed rules an update must pass. Each check answers nothing when it passes and the
// error otherwise; none of them logs.
class UpdatePolicy {
public:
    using Failure = std::optional<UpdatePolicyError>;

    explicit UpdatePolicy(UpdateConstants constants) : constants_(std::move(constants)) {}

    // Only an official build updates itself: a build anyone can make carries no promise that
    // the updater in it is ours, and its own archive signature is checked on every release.
    static bool isCodeSignatureTrusted();

    // The dictionary must hold exactly the built-in update settings.
    [[nodiscard]] Failure validateConfiguration(const InformationDictionary& information) const;

    // The release as the updater found it, against the running program's dictionary.
    [[nodiscard]] Failure vetRelease(const platform::update::UpdateRelease& release,
                                     const InformationDictionary& information) const;

    [[nodiscard]] Failure
    validateRelease(const std::optional<std::string>& fileURL, std::string_view displayVersion,
                    std::string_view buildNumber, std::string_view runningVersion,
                    std::string_view runningBuild, std::uint64_t contentLength,
                    const std::optional<std::string>& signature,
                    std::string_view installationType) const;

    bool matchesDownloadPattern(const std::string& url) const;

    // Runs of digits compare as numbers, everything else character by character: 1.10.0 is
    // above 1.9.0. Negative, zero or positive like strcmp.
    static int compareNumerically(std::string_view a, std::string_view b);

    const UpdateConstants& constants() const { return constants_; }

private:
    UpdateConstants constants_;
};

} // namespace slatewick::shell::update
