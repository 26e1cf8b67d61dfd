#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/update/Updater.hpp"
#include "shell/update/UpdatePolicy.hpp"
#include "shell/update/UpdateServicing.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace slatewick::shell::update {

// The one class that talks to the update layer: it vets every release against the policy
// before the layer may fetch it, and turns the layer's reports and properties into
// UpdateServiceEvents for its handler. Main thread only.
class UpdateService final : public UpdateServicing, private platform::update::UpdaterDelegate {
public:
    // Builds the updater once the configuration has passed; it gets the validated key.
    using Factory = std::function<std::unique_ptr<platform::update::Updater>(
        platform::update::UpdaterDelegate& delegate, std::vector<std::uint8_t> publicKey)>;

    // Values a test puts in place of the built-in ones; the program never passes them.
    struct TestValues {
        UpdateConstants constants;
        InformationDictionary information;
    };

    UpdateService(platform::MainExecutor& executor, Factory factory);
    UpdateService(platform::MainExecutor& executor, Factory factory, TestValues values);
    ~UpdateService() override;

    void setOnEvent(EventHandler handler) override;
    std::optional<platform::update::UpdaterError> startUpdater() override;
    void requestCheck() override;
    void setAutomaticChecks(bool enabled) override;

    bool isStarted() const { return updater_ != nullptr; }

private:
    std::string feedURL() override;
    bool mayPerformUpdateCheck() override;
    std::optional<platform::update::UpdaterError>
    shouldProceed(const platform::update::UpdateRelease& release) override;
    void didFindValidUpdate(const platform::update::UpdateRelease& release) override;
    void didNotFindUpdate() override;
    void willShowUpdate(const platform::update::UpdateRelease& release,
                        platform::update::UpdateStage stage) override;
    void userDidMakeChoice(platform::update::UpdateChoice choice,
                           const platform::update::UpdateRelease& release) override;
    void willDownloadUpdate(const platform::update::UpdateRelease& release) override;
    void userDidCancelDownload() override;
    void didExtractUpdate(const platform::update::UpdateRelease& release) override;
    void willInstallUpdate(const platform::update::UpdateRelease& release) override;
    void didAbortWithError(const platform::update::UpdaterError& error) override;
    void didFinishUpdateCycle(const std::optional<platform::update::UpdaterError>& error) override;

    void emit(const UpdateServiceEvent& event);
    void emitMapped(const platform::update::UpdaterError& error);
    void requireMainThread() const;

    platform::MainExecutor& executor_;
    Factory factory_;
    UpdatePolicy policy_;
    InformationDictionary information_;
    EventHandler onEvent_;
    std::unique_ptr<platform::update::Updater> updater_;
    std::vector<platform::Subscription> observations_;
};

// An UpdaterError that carries a policy failure with its localized description.
platform::update::UpdaterError toUpdaterError(UpdatePolicyError error);

// The text the user sees for a failure of the update layer. Whatever fails a signature, a
// length or an archive check reads as an untrusted release.
std::string describeUpdaterError(platform::update::UpdaterErrorCode code);

} // namespace slatewick::shell::update
