/*
 * Supplies the built-in update settings and turns a set of them into the dictionary that the
 * policy later checks. applicationInformation feeds builtIn and the build's version into
 * makeInformationDictionary once and keeps the result, while a test can call
 * makeInformationDictionary with constants of its own.
 */
#include "shell/update/UpdateConstants.hpp"

#include "shell/update/BuildInformation.hpp"

namespace slatewick::shell::update {
namespace {

// Chosen at compile time and compared with a release's architecture in vetRelease. A build for
// another processor carries "unknown", so a release labelled "x86_64" is refused there.
constexpr const char* machineArchitecture() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

} // namespace

const UpdateConstants& UpdateConstants::builtIn() {
    static const UpdateConstants constants{
        .bundleIdentifier = "com.tallowfen.slatewicknova.mac",
        .downloadHost = "downloads.tallowfen.com",
        .downloadPath = "/nova/linux/",
        .feedURL = "https://downloads.tallowfen.com/nova/linux/releases.xml",
        .feedPublicKey = "NBeZ6ndskNB3k2GWEtOJ/Gp2v8XL+uu+obl/QSRkX3M=",
        .codeHost = "github.com",
        .organisation = "tallowfen",
        .operatingSystem = "linux",
        .architecture = machineArchitecture(),
        .requiredInstallationType = "application",
        .largestReleaseSize = 536870912,
        .signatureLength = 64,
    };
    return constants;
}

InformationDictionary makeInformationDictionary(const UpdateConstants& constants,
                                                const std::string& shortVersion,
                                                const std::string& build) {
    namespace key = informationKey;
    // The flags and numbers are literals that validateConfiguration repeats. Changing 86400 here
    // alone would make startUpdater fail with invalidConfiguration.
    return {
        {key::bundleIdentifier, constants.bundleIdentifier},
        {key::shortVersion, shortVersion},
        {key::version, build},
        {key::feedURL, constants.feedURL},
        {key::publicKey, constants.feedPublicKey},
        {key::requireSignedFeed, true},
        {key::signedFeedFailureExpiration, 0},
        {key::verifyBeforeExtraction, true},
        {key::automaticChecks, true},
        {key::checkInterval, 86400},
        {key::allowsAutomaticUpdates, false},
        {key::automaticallyUpdate, false},
        {key::systemProfiling, false},
    };
}

const InformationDictionary& applicationInformation() {
    static const InformationDictionary information = makeInformationDictionary(
        UpdateConstants::builtIn(), buildInformation.shortVersion, buildInformation.build);
    return information;
}

} // namespace slatewick::shell::update
