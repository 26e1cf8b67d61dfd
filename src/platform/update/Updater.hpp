#pragma once

#include "platform/Subscription.hpp"
#include "platform/update/UpdateRelease.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::platform::update {

// An error of the update layer. The domain and code let the layer above tell "nothing new"
// and "cancelled" apart from real failures; the description is shown to the user.
struct UpdaterError {
    std::string domain;
    int code = 0;
    std::string description;

    friend bool operator==(const UpdaterError&, const UpdaterError&) = default;
};

inline constexpr std::string_view updaterErrorDomain = "com.tallowfen.slatewicknova.updater";

enum class UpdaterErrorCode {
    noUpdateFound = 1001,
    feedUnavailable = 2001,
    feedUntrusted = 2002,
    downloadFailed = 3001,
    archiveUntrusted = 3002,
    installationFailed = 4001,
    installationCancelled = 4007,
};

UpdaterError makeUpdaterError(UpdaterErrorCode code);

// How far a release is when the user is shown it.
enum class UpdateStage { notDownloaded = 0, downloaded = 1 };

// What the user chose for a release shown to them.
enum class UpdateChoice { skip = 0, install = 1, dismiss = 2 };

// The updater's questions and reports. Every call comes on the main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    virtual std::string feedURL() = 0;
    virtual bool mayPerformUpdateCheck() = 0;
    // Nothing lets the release go on; an error stops it (and is reported as the abort's error).
    virtual std::optional<UpdaterError> shouldProceed(const UpdateRelease& release) = 0;
    virtual void didFindValidUpdate(const UpdateRelease& release) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void willShowUpdate(const UpdateRelease& release, UpdateStage stage) = 0;
    virtual void userDidMakeChoice(UpdateChoice choice, const UpdateRelease& release) = 0;
    virtual void willDownloadUpdate(const UpdateRelease& release) = 0;
    virtual void userDidCancelDownload() = 0;
    virtual void didExtractUpdate(const UpdateRelease& release) = 0;
    virtual void willInstallUpdate(const UpdateRelease& release) = 0;
    virtual void didAbortWithError(const UpdaterError& error) = 0;
    virtual void didFinishUpdateCycle(const std::optional<UpdaterError>& error) = 0;
};

// Asks the user whether to install a release; the answer comes later, on the main thread.
class UpdatePrompt {
public:
    virtual ~UpdatePrompt() = default;
    virtual void ask(const UpdateRelease& release, std::function<void(UpdateChoice)> answer) = 0;
};

enum class UpdaterProperty {
    canCheckForUpdates,
    automaticallyChecksForUpdates,
    lastUpdateCheckDate
};

// Finds, fetches, verifies and installs releases. Main thread only.
class Updater {
public:
    using Date = std::chrono::system_clock::time_point;

    virtual ~Updater() = default;

    virtual std::optional<UpdaterError> start() = 0;
    // A check the user asked for: a found release is shown through the prompt.
    virtual void checkForUpdates() = 0;

    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual std::optional<Date> lastUpdateCheckDate() const = 0;

    // Calls the handler at once and after every change of the property, on the main thread,
    // until the subscription ends.
    [[nodiscard]] virtual Subscription observe(UpdaterProperty property,
                                               std::function<void()> handler) = 0;
};

// Builds the updater that reports to the delegate; the delegate outlives it.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(UpdaterDelegate& delegate)>;

} // namespace slatewick::platform::update
