/*
 * Runs one update cycle at a time: fetch and verify a signed feed, pick the newest release, ask
 * the user, then download, verify and install its archive. Blocking work runs on the worker queue
 * with its own copies of what it needs, and each result is posted back to the main executor, where
 * the members and the delegate are used. busy_ is set when a cycle begins and cleared by finish(),
 * which also schedules the next check. The weak alive_ token keeps late replies and timers from
 * touching a destroyed updater.
 */
#include "platform/update/LinuxUpdater.hpp"

#include "platform/update/ArchiveUnpacker.hpp"
#include "platform/update/Ed25519.hpp"
#include "platform/update/InstallationLock.hpp"
#include "platform/update/ReleaseFeed.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace slatewick::platform::update {

// With error set, releases stays empty; the receiver has to look at error first.
struct LinuxUpdater::FeedResult {
    std::optional<UpdaterErrorCode> error{};
    std::vector<UpdateRelease> releases{};
};

struct LinuxUpdater::ArchiveResult {
    std::optional<UpdaterErrorCode> error{};
};

namespace {

// A detached signature file holds 88 Base64 characters and perhaps a line break.
constexpr std::uint64_t largestSignatureFileSize = 256;

// Once a first non-space character is found, a last one exists too, so the subtraction cannot
// underflow. For " ab\n" first is 1 and the last is 2, which gives a length of 2.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

LinuxUpdater::FeedResult fetchFeed(const HttpsFetcher& fetcher, const std::string& url,
                                   const std::vector<std::uint8_t>& publicKey) {
    std::vector<std::uint8_t> feed;
    std::vector<std::uint8_t> signatureText;
    // The signature lives at the feed's own address with ".sig" added, and is not requested when
    // the feed itself fails.
    if (fetcher.fetchToMemory(url, ReleaseFeed::largestFeedSize, feed) != FetchStatus::ok ||
        fetcher.fetchToMemory(url + ".sig", largestSignatureFileSize, signatureText) !=
            FetchStatus::ok) {
        return {.error = UpdaterErrorCode::feedUnavailable};
    }
    const auto signature = decodeBase64Exact(
        trimmed({reinterpret_cast<const char*>(signatureText.data()), signatureText.size()}));
    // The signature covers the raw bytes as received, so it is checked before parsing and no
    // unverified text reaches the parser.
    if (!signature || !verifyEd25519(feed, *signature, publicKey)) {
        return {.error = UpdaterErrorCode::feedUntrusted};
    }
    auto releases = ReleaseFeed::parse(feed);
    if (!releases) {
        return {.error = UpdaterErrorCode::feedUntrusted};
    }
    for (auto& release : *releases) {
        // Reached only after the signature over the whole feed has matched, so it holds for each
        // release in it.
        release.feedSignatureVerified = true;
    }
    return {.releases = std::move(*releases)};
}

// Streams the archive to a fresh file below the cache folder; the file is the caller's to
// remove. Nothing when it could not be created.
std::optional<std::filesystem::path> download(const HttpsFetcher& fetcher,
                                              const UpdateRelease& release,
                                              const std::filesystem::path& cacheFolder,
                                              bool& complete) {
    // The caller has made the cache folder before taking its lock.
    std::string name = (cacheFolder / "download-XXXXXX").string();
    // mkostemp replaces the six X characters in place, so name holds the real path from here on.
    // The pattern is also what the sweep of interrupted installs recognises, so the two must
    // change together.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // The write limit is the declared length, so a longer body stops at its first extra byte.
    const auto status = fetcher.fetch(
        *release.downloadURL, release.contentLength,
        [fd](std::span<const std::uint8_t> chunk) {
            std::size_t written = 0;
            // write may take fewer bytes than asked, so the loop goes on from where it stopped.
            // Zero or an error gives up the chunk.
            while (written < chunk.size()) {
                const auto n = ::write(fd, chunk.data() + written, chunk.size() - written);
                if (n <= 0) {
                    return false;
                }
                written += static_cast<std::size_t>(n);
            }
            return true;
        },
        TransferDeadline::stallOnly);
    // The file's own size has to match the declared length: 999 bytes of a declared 1000 are
    // incomplete even when the transfer reports success. The path is returned in either case, so
    // that the caller can remove the file.
    const auto size = ::lseek(fd, 0, SEEK_END);
    complete = status == FetchStatus::ok && size >= 0 &&
               static_cast<std::uint64_t>(size) == release.contentLength && ::fsync(fd) == 0;
    ::close(fd);
    return std::filesystem::path(name);
}

// Both parts of the name come from the feed. Refusing slashes and a leading dot keeps the folder
// directly below the root and apart from staging folders.
bool isFolderName(const std::string& name) {
    return !name.empty() && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-';
           });
}

std::optional<UpdaterErrorCode> install(const std::filesystem::path& archive,
                                        const UpdateRelease& release,
                                        const InstallationLayout& layout) {
    const auto name = release.displayVersion + "-" + release.buildNumber;
    // This has to come before the removals below, which would otherwise delete the running version
    // or the one kept for a rollback.
    if (!isFolderName(name) || layout.currentVersion() == name ||
        layout.previousVersion() == name) {
        return UpdaterErrorCode::installationFailed;
    }
    std::error_code error;
    const auto staging = layout.stagingFolder(name);
    const auto folder = layout.versionFolder(name);
    // Left over by an earlier attempt that did not finish.
    std::filesystem::remove_all(staging, error);
    // A folder of this name that neither link names can remain when an attempt ended between the
    // rename and the activation. It would make the rename below fail if it still held files.
    std::filesystem::remove_all(folder, error);
    switch (ArchiveUnpacker::unpack(archive, staging)) {
    case UnpackResult::ok:
        break;
    case UnpackResult::unsafeEntry:
        return UpdaterErrorCode::archiveUntrusted;
    case UnpackResult::failed:
        return UpdaterErrorCode::installationFailed;
    }
    // Looked up while still in staging but judged after the rename, so that all failures from here
    // on share one cleanup.
    const bool hasProgram =
        std::filesystem::is_regular_file(staging / InstallationLayout::programPath, error);
    // Staging and version folder share the root, so the finished tree appears under its final name
    // in one step. The call also resets error, which the lookup above may have set.
    std::filesystem::rename(staging, folder, error);
    // activate is not const, so it runs on a copy; a layout holds only the root path, and the copy
    // works on the same installation.
    if (!hasProgram || error || !InstallationLayout(layout).activate(name)) {
        std::filesystem::remove_all(staging, error);
        std::filesystem::remove_all(folder, error);
        return hasProgram ? UpdaterErrorCode::installationFailed
                          : UpdaterErrorCode::archiveUntrusted;
    }
    return std::nullopt;
}

// What the worker needs of the configuration; plain values only, so that nothing the main
// thread owns (the prompt, the callbacks) is ever released on the worker.
struct ArchiveJob {
    std::vector<std::uint8_t> publicKey;
    std::filesystem::path cacheFolder;
    // Copied along with the rest; downloadAndInstall refuses to run without it.
    std::optional<InstallationLayout> layout;
    std::uint64_t largestArchiveSize = 0;
};

LinuxUpdater::ArchiveResult downloadAndInstall(const HttpsFetcher& fetcher,
                                               const UpdateRelease& release,
                                               const ArchiveJob& configuration) {
    // Refused before any folder, lock or transfer is touched. The declared length later serves as
    // the write limit, so capping it here also caps the disk space a download can take.
    if (!release.downloadURL || !release.signature || release.contentLength == 0 ||
        release.contentLength > configuration.largestArchiveSize || !configuration.layout) {
        return {.error = UpdaterErrorCode::archiveUntrusted};
    }
    const auto signature = decodeBase64Exact(*release.signature);
    std::error_code error;
    // The folder has to exist before the lock opens it and before mkostemp creates a file in it.
    std::filesystem::create_directories(configuration.cacheFolder, error);
    // Another session of the user may be installing, or clearing what a killed install left.
    const auto lock = InstallationLock::acquire(configuration.layout->root(),
                                                configuration.cacheFolder, std::chrono::seconds(2));
    // Held until the function returns, so it covers the download, the install and the removal of
    // the archive. A sweep in another session finds it taken and gives up.
    if (!lock) {
        return {.error = UpdaterErrorCode::installationFailed};
    }
    bool complete = false;
    const auto file = download(fetcher, release, configuration.cacheFolder, complete);
    if (!file) {
        return {.error = UpdaterErrorCode::downloadFailed};
    }
    std::optional<UpdaterErrorCode> result;
    // Asked first because a cancelled transfer is usually incomplete too, and would otherwise be
    // reported as an untrusted archive.
    if (fetcher.isCancelled()) {
        // The updater is going away: nothing is installed behind its back.
        result = UpdaterErrorCode::downloadFailed;
    } else if (!complete || !signature ||
               !verifyEd25519File(*file, *signature, configuration.publicKey)) {
        // A short file, a signature that does not decode and one that does not match all end here.
        // The order of the tests matters: the signature is dereferenced only once it is known to
        // exist.
        result = UpdaterErrorCode::archiveUntrusted;
    } else {
        result = install(*file, release, *configuration.layout);
    }
    // Each path that got a file comes through here, so the archive does not outlive the attempt,
    // whether or not it was installed.
    std::filesystem::remove(*file, error);
    return {.error = result};
}

} // namespace

// Replaces the running process, so control comes back only when execv fails. The argument array
// points into first and arguments, which both stay alive until the call.
void execProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string first = program.string();
    argv.push_back(first.data());
    for (const auto& argument : arguments) {
        // execv takes non-const pointers for historical reasons but does not change the strings.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
}

// The description stays empty here; fail(code) fills it in when the configuration can describe
// errors.
UpdaterError makeUpdaterError(UpdaterErrorCode code) {
    return {std::string(updaterErrorDomain), static_cast<int>(code), {}};
}

LinuxUpdater::LinuxUpdater(MainExecutor& executor, UpdaterDelegate& delegate,
                           LinuxUpdaterConfiguration configuration)
    : executor_(executor), delegate_(delegate), configuration_(std::move(configuration)),
      fetcher_(std::make_shared<HttpsFetcher>(configuration_.fetch)),
      automaticallyChecks_(configuration_.automaticallyChecks),
      worker_("com.tallowfen.slatewicknova.update", QualityOfService::utility) {}

// Cancelling the fetcher before the worker shuts down lets a running transfer end early, and
// downloadAndInstall then sees the cancellation and skips the install. Jobs share ownership of the
// fetcher, so it stays valid for one that is still running.
LinuxUpdater::~LinuxUpdater() {
    scheduled_.cancel();
    fetcher_->cancel();
    worker_.shutdown(SerialQueue::Shutdown::dropPending);
}

template <typename Result>
void LinuxUpdater::onWorker(std::function<Result()> work,
                            std::function<void(LinuxUpdater&, Result)> reply) {
    // The executor is captured as its own reference, so the worker can post without reading
    // through `this`, which may be gone by then. The executor must therefore outlive the jobs.
    worker_.async([this, work = std::move(work), reply = std::move(reply),
                   alive = std::weak_ptr<bool>(alive_), &executor = executor_]() mutable {
        auto result = std::make_shared<Result>(work());
        // `this` is touched only on the main thread, after checking that it still exists.
        executor.post([this, alive, reply = std::move(reply), result] {
            if (alive.lock()) {
                reply(*this, std::move(*result));
            }
        });
    });
}

// A key of the wrong length could never verify a feed, so it is refused up front. started_ then
// stays false, which keeps manual checks from running and timers from being set.
std::optional<UpdaterError> LinuxUpdater::start() {
    if (configuration_.publicKey.size() != ed25519PublicKeySize) {
        return makeUpdaterError(UpdaterErrorCode::feedUntrusted);
    }
    started_ = true;
    notify(UpdaterProperty::canCheckForUpdates);
    schedule(configuration_.firstCheckDelay);
    return std::nullopt;
}

bool LinuxUpdater::canCheckForUpdates() const {
    return started_ && !busy_;
}

void LinuxUpdater::setAutomaticallyChecksForUpdates(bool enabled) {
    if (automaticallyChecks_ == enabled) {
        return;
    }
    automaticallyChecks_ = enabled;
    // Needed when switching off as well: schedule cancels the waiting timer before it looks at the
    // setting.
    schedule(configuration_.checkInterval);
    notify(UpdaterProperty::automaticallyChecksForUpdates);
}

// Cancelling first means that at most one check is waiting, however often this is called.
void LinuxUpdater::schedule(std::chrono::seconds delay) {
    scheduled_.cancel();
    if (!started_ || !automaticallyChecks_) {
        return;
    }
    scheduled_ = executor_.postAfter(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            beginCycle();
        }
    });
}

void LinuxUpdater::checkForUpdates() {
    beginCycle();
}

void LinuxUpdater::beginCycle() {
    // A request during a running cycle is dropped, not queued, and the delegate is asked only when
    // a check could really begin.
    if (!canCheckForUpdates() || !delegate_.mayPerformUpdateCheck()) {
        return;
    }
    busy_ = true;
    notify(UpdaterProperty::canCheckForUpdates);
    // The captures are evaluated here on the main thread, so the delegate is not called from the
    // worker.
    onWorker<FeedResult>(
        [fetcher = fetcher_, url = delegate_.feedURL(), key = configuration_.publicKey] {
            return fetchFeed(*fetcher, url, key);
        },
        [](LinuxUpdater& self, FeedResult result) { self.feedArrived(std::move(result)); });
}

// The date is recorded before the result is examined, so a failed check counts as a check too.
void LinuxUpdater::feedArrived(FeedResult result) {
    lastCheck_ = std::chrono::system_clock::now();
    notify(UpdaterProperty::lastUpdateCheckDate);
    if (result.error) {
        return fail(*result.error);
    }
    const auto newest = ReleaseFeed::newest(result.releases, configuration_.operatingSystem,
                                            configuration_.architecture);
    const auto build = newest ? ReleaseFeed::decimalValue(newest->buildNumber) : std::nullopt;
    // The build must be a decimal number strictly above the running one: with 42 running, 43 goes
    // on while 42 and 41 count as no update. A missing release or an unreadable build number ends
    // the same way.
    if (!build || *build <= configuration_.runningBuild) {
        delegate_.didNotFindUpdate();
        return finish();
    }
    if (const auto refused = delegate_.shouldProceed(*newest)) {
        return fail(*refused);
    }
    delegate_.didFindValidUpdate(*newest);
    delegate_.willShowUpdate(*newest, UpdateStage::notDownloaded);
    if (!configuration_.prompt) {
        // Without a prompt nobody can agree, so the release is announced but not installed.
        return answered(UpdateChoice::dismiss, *newest);
    }
    // The answer may come much later, so the release is captured by value. busy_ stays set
    // meanwhile, and no second cycle starts while the question is open.
    configuration_.prompt->ask(*newest, [this, alive = std::weak_ptr<bool>(alive_),
                                         release = *newest](UpdateChoice choice) {
        if (alive.lock()) {
            answered(choice, release);
        }
    });
}

void LinuxUpdater::answered(UpdateChoice choice, const UpdateRelease& release) {
    delegate_.userDidMakeChoice(choice, release);
    if (choice != UpdateChoice::install) {
        return finish();
    }
    // This check is also what lets installArrived dereference the layout.
    if (!configuration_.layout) {
        return fail(UpdaterErrorCode::installationFailed);
    }
    delegate_.willDownloadUpdate(release);
    onWorker<ArchiveResult>(
        [fetcher = fetcher_, release,
         job = ArchiveJob{configuration_.publicKey, configuration_.cacheFolder,
                          configuration_.layout, configuration_.largestArchiveSize}] {
            return downloadAndInstall(*fetcher, release, job);
        },
        [release](LinuxUpdater& self, ArchiveResult result) {
            self.installArrived(std::move(result), release);
        });
}

void LinuxUpdater::installArrived(ArchiveResult result, const UpdateRelease& release) {
    if (result.error) {
        return fail(*result.error);
    }
    delegate_.didExtractUpdate(release);
    delegate_.willInstallUpdate(release);
    // The cycle is closed before the relaunch, so the delegate and observers hear of its end even
    // if the relaunch replaces this process.
    finish();
    if (configuration_.relaunch) {
        configuration_.relaunch(configuration_.layout->startPath());
    }
}

void LinuxUpdater::fail(UpdaterErrorCode code) {
    auto error = makeUpdaterError(code);
    if (configuration_.describe) {
        error.description = configuration_.describe(code);
    }
    fail(error);
}

// The abort is reported before finish(), so the delegate learns the reason before it hears that
// the cycle is over.
void LinuxUpdater::fail(const UpdaterError& error) {
    delegate_.didAbortWithError(error);
    finish();
}

// busy_ is cleared before anyone is told, so an observer that asks canCheckForUpdates() already
// gets true. The closing call carries no error even after a failure, which fail() has reported
// separately.
void LinuxUpdater::finish() {
    busy_ = false;
    schedule(configuration_.checkInterval);
    notify(UpdaterProperty::canCheckForUpdates);
    delegate_.didFinishUpdateCycle(std::nullopt);
}

void LinuxUpdater::notify(UpdaterProperty property) {
    const auto [first, last] = observers_.equal_range(property);
    // A handler may add observers or drop its own subscription while it runs. Calling from this
    // list keeps the loop off the changing map, and the shared pointers keep each handler alive
    // until its call returns.
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    for (auto it = first; it != last; ++it) {
        if (auto handler = it->second.lock()) {
            handlers.push_back(std::move(handler));
        }
    }
    for (const auto& handler : handlers) {
        (*handler)();
    }
}

// The map holds only a weak reference, so a handler lasts as long as the returned Subscription
// keeps it. Expired entries are cleared out on the next call here, and the new handler runs once
// at once to pick up the present state.
Subscription LinuxUpdater::observe(UpdaterProperty property, std::function<void()> handler) {
    auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    std::erase_if(observers_, [](const auto& entry) { return entry.second.expired(); });
    observers_.emplace(property, shared);
    (*shared)();
    return Subscription(shared);
}

} // namespace slatewick::platform::update
