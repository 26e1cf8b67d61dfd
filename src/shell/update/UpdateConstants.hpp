#pragma once

#include "platform/DefaultsValue.hpp"

#include <cstdint>
#include <string>

namespace slatewick::shell::update {

// The fixed facts of the update policy. The program only ever uses builtIn(); a test builds
// its own to point the service at a local server with its own key.
struct UpdateConstants {
    std::string bundleIdentifier;
    // Host (and port, for a test) of the maker's download server.
    std::string downloadHost;
    // Releases and the feed live below this path on the download host.
    std::string downloadPath;
    std::string feedURL;
    // Base64 of the 32-byte Ed25519 key that signs the feed and the archives.
    std::string feedPublicKey;
    // Release assets may also come from the code-hosting service's releases of the maker.
    std::string codeHost;
    std::string organisation;
    std::string operatingSystem;
    std::string architecture;
    std::string requiredInstallationType;
    std::uint64_t largestReleaseSize = 0;
    std::size_t signatureLength = 0;

    static const UpdateConstants& builtIn();
};

// The application's information dictionary: identity, version and the update layer's
// settings, compiled into the program.
using InformationDictionary = platform::DefaultsValue::Dictionary;

// The dictionary that passes validateConfiguration for these constants, with the running
// version and build.
InformationDictionary makeInformationDictionary(const UpdateConstants& constants,
                                                const std::string& shortVersion,
                                                const std::string& build);

// The running program's own dictionary (its version and build come from the build).
const InformationDictionary& applicationInformation();

namespace informationKey {
inline constexpr const char* bundleIdentifier = "CFBundleIdentifier";
inline constexpr const char* shortVersion = "CFBundleShortVersionString";
inline constexpr const char* version = "CFBundleVersion";
inline constexpr const char* feedURL = "NovaUpdateFeedURL";
inline constexpr const char* publicKey = "NovaUpdatePublicEd25519Key";
inline constexpr const char* requireSignedFeed = "NovaUpdateRequireSignedFeed";
inline constexpr const char* signedFeedFailureExpiration = "NovaUpdateSignedFeedFailureExpiration";
inline constexpr const char* verifyBeforeExtraction = "NovaUpdateVerifyBeforeExtraction";
inline constexpr const char* automaticChecks = "NovaUpdateEnableAutomaticChecks";
inline constexpr const char* checkInterval = "NovaUpdateScheduledCheckInterval";
inline constexpr const char* allowsAutomaticUpdates = "NovaUpdateAllowsAutomaticUpdates";
inline constexpr const char* automaticallyUpdate = "NovaUpdateAutomaticallyUpdate";
inline constexpr const char* systemProfiling = "NovaUpdateEnableSystemProfiling";
} // namespace informationKey

} // namespace slatewick::shell::update
