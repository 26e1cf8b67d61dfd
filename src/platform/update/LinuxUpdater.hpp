#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Timer.hpp"
#include "platform/update/HttpsFetcher.hpp"
#include "platform/update/InstallationLayout.hpp"
#include "platform/update/Updater.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::platform::update {

struct LinuxUpdaterConfiguration {
    // The Ed25519 key that signs the feed and every archive.
    std::vector<std::uint8_t> publicKey;
    FetchOptions fetch;
    // Downloads are written below it (the user's cache folder).
    std::filesystem::path cacheFolder;
    // Where releases are installed; without it releases are found but never installed.
    std::optional<InstallationLayout> layout;
    std::uint64_t runningBuild = 0;
    // Only the feed's full releases for this system and architecture are considered.
    std::string operatingSystem;
    std::string architecture;
    std::uint64_t largestArchiveSize = 536870912;
    bool automaticallyChecks = true;
    std::chrono::seconds checkInterval{86400};
    // The last check is not kept across runs, so an automatic check follows each start.
    std::chrono::seconds firstCheckDelay{60};
    std::shared_ptr<UpdatePrompt> prompt;
    // Texts for the layer's errors, from the application's string table.
    std::function<std::string(UpdaterErrorCode)> describe;
    // Replaces the running process with the given program (execProgram); returns only when
    // that failed.
    std::function<void(const std::filesystem::path& program)> relaunch;
};

// The updater of the Linux build. A cycle fetches the feed and its detached signature
// (<feed>.sig, Base64), verifies the signature over the exact bytes before the feed is parsed,
// asks the delegate about the newest release, asks the user, downloads the archive to a
// temporary file whose length must equal the declared one, verifies the archive's signature
// before it is opened, unpacks it into a new version folder, switches `current` and relaunches
// through it. Network and disk work runs on a worker queue; every delegate call on the main
// thread. Any failure removes what the cycle wrote.
// Replaces the process with the program and these arguments; returns only when that failed.
void execProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

class LinuxUpdater final : public Updater {
public:
    LinuxUpdater(MainExecutor& executor, UpdaterDelegate& delegate,
                 LinuxUpdaterConfiguration configuration);
    // Cancels a running transfer and waits for the worker to stop (about a second at most).
    ~LinuxUpdater() override;

    std::optional<UpdaterError> start() override;
    void checkForUpdates() override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override { return automaticallyChecks_; }
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    std::optional<Date> lastUpdateCheckDate() const override { return lastCheck_; }
    [[nodiscard]] Subscription observe(UpdaterProperty property,
                                       std::function<void()> handler) override;

    // What the worker hands back to the main thread.
    struct FeedResult;
    struct ArchiveResult;

private:
    void beginCycle();
    void feedArrived(FeedResult result);
    void answered(UpdateChoice choice, const UpdateRelease& release);
    void installArrived(ArchiveResult result, const UpdateRelease& release);
    void fail(UpdaterErrorCode code);
    void fail(const UpdaterError& error);
    void finish();
    void notify(UpdaterProperty property);
    void schedule(std::chrono::seconds delay);
    // Runs work on the worker and its reply on the main thread while this updater lives.
    template <typename Result>
    void onWorker(std::function<Result()> work, std::function<void(LinuxUpdater&, Result)> reply);

    MainExecutor& executor_;
    UpdaterDelegate& delegate_;
    LinuxUpdaterConfiguration configuration_;
    std::shared_ptr<HttpsFetcher> fetcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool started_ = false;
    bool busy_ = false;
    bool automaticallyChecks_;
    std::optional<Date> lastCheck_;
    Timer scheduled_;
    std::multimap<UpdaterProperty, std::weak_ptr<std::function<void()>>> observers_;
    // Last, so that it stops before anything it reaches.
    SerialQueue worker_;
};

} // namespace slatewick::platform::update
