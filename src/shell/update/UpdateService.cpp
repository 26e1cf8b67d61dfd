/*
 * Runs the updater on behalf of one handler and answers its questions from the policy.
 * startUpdater checks the configuration, has the factory build the updater with this service as
 * its delegate, starts it and then observes three of its properties. From then on the updater
 * calls back: shouldProceed may refuse a release, and the other reports pass through emit as
 * events. The handler should be set before startUpdater, since events without one are lost.
 */
#include "shell/update/UpdateService.hpp"

#include "platform/update/Ed25519.hpp"
#include "shell/update/UpdateStrings.hpp"

#include <cstdio>
#include <cstdlib>

namespace slatewick::shell::update {

using platform::update::UpdateChoice;
using platform::update::UpdateRelease;
using platform::update::UpdaterError;
using platform::update::UpdaterErrorCode;
using platform::update::UpdaterProperty;
using platform::update::UpdateStage;
using Kind = UpdateServiceEvent::Kind;

UpdaterError toUpdaterError(UpdatePolicyError error) {
    return {std::string(updatePolicyErrorDomain), static_cast<int>(error),
            localizedDescription(error)};
}

std::string describeUpdaterError(UpdaterErrorCode code) {
    switch (code) {
    case UpdaterErrorCode::feedUntrusted:
    case UpdaterErrorCode::archiveUntrusted:
        return localizedDescription(UpdatePolicyError::untrustedRelease);
    case UpdaterErrorCode::feedUnavailable:
        return localizedUpdateText("update.feed_unavailable");
    case UpdaterErrorCode::downloadFailed:
        return localizedUpdateText("update.download_failed");
    case UpdaterErrorCode::installationFailed:
    case UpdaterErrorCode::noUpdateFound:
    case UpdaterErrorCode::installationCancelled:
        break;
    }
    // Shared by a failed installation, the two outcomes that have no wording of their own, and
    // values outside the enum.
    return localizedUpdateText("update.installation_failed");
}

UpdateService::UpdateService(platform::MainExecutor& executor, Factory factory)
    : UpdateService(executor, std::move(factory),
                    TestValues{UpdateConstants::builtIn(), applicationInformation()}) {}

UpdateService::UpdateService(platform::MainExecutor& executor, Factory factory, TestValues values)
    : executor_(executor), factory_(std::move(factory)), policy_(std::move(values.constants)),
      information_(std::move(values.information)) {}

// The observations and the handler go before the updater, so that nothing it reports while it
// stops reaches a service that is half gone.
UpdateService::~UpdateService() {
    observations_.clear();
    onEvent_ = nullptr;
    updater_.reset();
}

void UpdateService::requireMainThread() const {
    // The members have no lock, so use from another thread would be a data race. Unlike an assert,
    // this also stops release builds.
    if (!executor_.isMainThread()) {
        std::fputs("UpdateService used off the main thread\n", stderr);
        std::abort();
    }
}

void UpdateService::setOnEvent(EventHandler handler) {
    onEvent_ = std::move(handler);
}

std::optional<UpdaterError> UpdateService::startUpdater() {
    requireMainThread();
    // A second call counts as success and changes nothing. After a failed start updater_ is still
    // null, so the caller may try again.
    if (updater_) {
        return std::nullopt;
    }
    if (const auto failure = policy_.validateConfiguration(information_)) {
        return toUpdaterError(*failure);
    }
    // validateConfiguration has matched the key against the built-in text.
    auto key = platform::update::decodeBase64Exact(policy_.constants().feedPublicKey);
    // Matching text says nothing about length, and a test may bring its own key, so the decoded
    // size is checked before the factory sees it.
    if (!key || key->size() != platform::update::ed25519PublicKeySize) {
        return toUpdaterError(UpdatePolicyError::invalidConfiguration);
    }
    auto updater = factory_(*this, std::move(*key));
    if (!updater) {
        return toUpdaterError(UpdatePolicyError::invalidConfiguration);
    }
    // The updater stays in a local until it has started, so a failure destroys it and isStarted
    // remains false. A report that arrives during start finds updater_ null.
    if (auto error = updater->start()) {
        return error;
    }
    updater_ = std::move(updater);
    auto* started = updater_.get();
    // Observing comes after updater_ is set because the callbacks dereference it. They also
    // capture this, which is why the destructor clears the subscriptions first.
    observations_.push_back(started->observe(UpdaterProperty::canCheckForUpdates, [this] {
        requireMainThread();
        emit(UpdateServiceEvent::canCheck(updater_->canCheckForUpdates()));
    }));
    observations_.push_back(
        started->observe(UpdaterProperty::automaticallyChecksForUpdates, [this] {
            requireMainThread();
            emit(UpdateServiceEvent::automaticChecks(updater_->automaticallyChecksForUpdates()));
        }));
    observations_.push_back(started->observe(UpdaterProperty::lastUpdateCheckDate, [this] {
        requireMainThread();
        emit(UpdateServiceEvent::lastChecked(updater_->lastUpdateCheckDate()));
    }));
    return std::nullopt;
}

void UpdateService::requestCheck() {
    requireMainThread();
    // Before a successful start the request is dropped without an event.
    if (updater_) {
        updater_->checkForUpdates();
    }
}

void UpdateService::setAutomaticChecks(bool enabled) {
    requireMainThread();
    if (updater_) {
        updater_->setAutomaticallyChecksForUpdates(enabled);
    }
}

void UpdateService::emit(const UpdateServiceEvent& event) {
    if (onEvent_) {
        // A copy: the handler may replace itself.
        const auto handler = onEvent_;
        handler(event);
    }
}

void UpdateService::emitMapped(const UpdaterError& error) {
    // A code has meaning only within its domain: the policy's 0 or 1 may equal one of the layer's
    // numbers, so the domain is compared as well.
    const bool ours = error.domain == platform::update::updaterErrorDomain;
    if (ours && error.code == static_cast<int>(UpdaterErrorCode::noUpdateFound)) {
        emit(UpdateServiceEvent::of(Kind::upToDate));
    } else if (ours && error.code == static_cast<int>(UpdaterErrorCode::installationCancelled)) {
        emit(UpdateServiceEvent::of(Kind::cancelled));
    } else {
        // Policy refusals end up here too, with the text that toUpdaterError gave them.
        emit(UpdateServiceEvent::failed(error.description));
    }
}

std::string UpdateService::feedURL() {
    return policy_.constants().feedURL;
}

bool UpdateService::mayPerformUpdateCheck() {
    requireMainThread();
    // Reported when the layer asks, not in requestCheck, so a request that is never taken up does
    // not show as checking.
    emit(UpdateServiceEvent::of(Kind::checking));
    return true;
}

std::optional<UpdaterError> UpdateService::shouldProceed(const UpdateRelease& release) {
    requireMainThread();
    // An error returned here refuses the release; nothing lets it go on. The dictionary is the
    // same one that startUpdater validated.
    if (const auto failure = policy_.vetRelease(release, information_)) {
        return toUpdaterError(*failure);
    }
    return std::nullopt;
}

void UpdateService::didFindValidUpdate(const UpdateRelease& release) {
    emit(UpdateServiceEvent::available(release.displayVersion));
}

void UpdateService::didNotFindUpdate() {
    emit(UpdateServiceEvent::of(Kind::upToDate));
}

void UpdateService::willShowUpdate(const UpdateRelease& release, UpdateStage stage) {
    emit(UpdateServiceEvent::available(release.displayVersion));
    // The version was sent first because readyToInstall carries no text. A release already past
    // notDownloaded therefore yields two events.
    if (stage != UpdateStage::notDownloaded) {
        emit(UpdateServiceEvent::of(Kind::readyToInstall));
    }
}

void UpdateService::userDidMakeChoice(UpdateChoice choice, const UpdateRelease&) {
    // Only a skip is reported here; for other choices this method sends nothing.
    if (choice == UpdateChoice::skip) {
        emit(UpdateServiceEvent::of(Kind::cancelled));
    }
}

void UpdateService::willDownloadUpdate(const UpdateRelease&) {
    emit(UpdateServiceEvent::of(Kind::downloading));
}

void UpdateService::userDidCancelDownload() {
    emit(UpdateServiceEvent::of(Kind::cancelled));
}

void UpdateService::didExtractUpdate(const UpdateRelease&) {
    emit(UpdateServiceEvent::of(Kind::readyToInstall));
}

void UpdateService::willInstallUpdate(const UpdateRelease&) {
    emit(UpdateServiceEvent::of(Kind::readyToInstall));
}

void UpdateService::didAbortWithError(const UpdaterError& error) {
    emitMapped(error);
}

void UpdateService::didFinishUpdateCycle(const std::optional<UpdaterError>& error) {
    // The outcome goes out before finished, so a failed cycle gives failed, finished, canCheck.
    // Without an error no outcome is added here.
    if (error) {
        emitMapped(*error);
    }
    emit(UpdateServiceEvent::of(Kind::finished));
    // updater_ is null if a cycle ends while startUpdater is still inside start.
    if (updater_) {
        emit(UpdateServiceEvent::canCheck(updater_->canCheckForUpdates()));
    }
}

} // namespace slatewick::shell::update
