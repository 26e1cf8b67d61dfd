/*
 * Runs whole update cycles: a signed feed and archive are published on a local HTTPS server, and a
 * real UpdateChecker, UpdateService and LinuxUpdater fetch, verify and install them into a
 * temporary folder. A Publication describes what is published, and each test alters it, publishes
 * it, runs a cycle and then inspects the state, the installation root and the cache. The main
 * thread's work runs on a manual executor that the tests must keep pumping. The relaunch is only
 * recorded; the launcher tests and the interrupted-install test start the launcher themselves.
 */
#include "UpdateTestSupport.hpp"

#include "platform/fake/ManualExecutor.hpp"
#include "platform/update/InterruptedInstallSweep.hpp"
#include "platform/update/LinuxUpdater.hpp"
#include "shell/update/UpdateChecker.hpp"
#include "shell/update/UpdateService.hpp"
#include "shell/update/UpdateStrings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

namespace slatewick::shell::update {
namespace {

using namespace slatewick::testing;
using platform::update::InstallationLayout;
using platform::update::LinuxUpdater;
using platform::update::LinuxUpdaterConfiguration;
using platform::update::UpdateChoice;
using platform::update::UpdatePrompt;
using platform::update::UpdateRelease;
using Status = UpdateState::Status;

// Version folders are named display version, dash, build. The second name follows from the
// defaults in Publication, 1.3.0 and 42, so the two have to change together.
constexpr const char* runningFolder = "1.2.0-41";
constexpr const char* newFolder = "1.3.0-42";

// Gives a shell script that stands in for the host program. The system follows current into the
// version folder, so two steps up from its bin is the installation root, where the scripts write
// their log.
std::string script(const std::string& body) {
    // $0 is <root>/current/bin/slatewick-host.
    return "#!/bin/sh\nroot=\"$(dirname \"$0\")/../..\"\n" + body + "\n";
}

// A small but complete release: an executable program, a library, and a relative link beside it,
// so that unpacking has files, folders and links to deal with.
std::vector<TarEntry> releaseEntries(const std::string& program) {
    return {tarFolder("./"),
            tarFolder("bin/"),
            tarFile("bin/slatewick-host", program, 0755),
            tarFolder("lib/"),
            tarFile("lib/libnova.so.1", "library"),
            tarLink("lib/libnova.so", "libnova.so.1")};
}

// What the test publishes: a feed with one item and the archive it names, both signed.
struct Publication {
    // With every field at its default this is a release the host accepts. A test changes just the
    // field it is about, so a refusal can be traced to that one change.
    std::string displayVersion = "1.3.0";
    std::string build = "42";
    std::string operatingSystem = "linux";
    // Taken from the built-in constants, which also configure the updater, so the default release
    // fits whatever machine runs the tests.
    std::string architecture = UpdateConstants::builtIn().architecture;
    std::string installationType = "application";
    bool delta = false;
    // "{host}" stands for the test server's host and port.
    std::string url = "https://{host}/nova/linux/slatewick-nova-1.3.0.tar.gz";
    // Kept apart from url, because with a redirect the archive lies somewhere other than the
    // address in the feed. Without one, the path in url and this path have to agree.
    std::string servedAt = "/nova/linux/slatewick-nova-1.3.0.tar.gz";
    std::vector<TarEntry> entries = releaseEntries(script("echo new >> \"$root/log\""));
    bool zstd = false;
    // Applied to the archive after it was signed.
    void (*tamper)(Bytes&) = nullptr;
    // Added to the archive's real size to get the length in the feed: -1 declares one byte too
    // few, 1 one byte too many. It has no effect when declaredLength is set.
    std::int64_t declaredMinusActual = 0;
    std::optional<std::uint64_t> declaredLength;
    bool archiveSignedByOtherKey = false;
    // The ways publish() can spoil the feed's signature or the feed under it. The archive's own
    // signature is controlled separately by archiveSignedByOtherKey.
    enum class FeedSignature { good, missing, flipped, otherKey, notBase64, feedChangedAfter };
    FeedSignature feedSignature = FeedSignature::good;
    // The server's special routes as a JSON object, keyed by path. "{host}" is filled in here too
    // when the release is published.
    std::string routes = "{}";
    // Whole <item> elements placed before the release's own, in the same signed feed.
    std::string itemsBefore;
};

// Another item of the feed, for the host's system and architecture unless told otherwise; its
// archive is never served.
std::string feedItem(const std::string& build, const std::string& architecture, bool delta = false,
                     const std::string& file = "slatewick-nova-9.tar.gz") {
    // The signature is 64 fixed bytes in Base64, made with no key, so this item could not pass
    // verification if it were chosen. "{host}" is left for publish() to replace.
    return "<item><nova:displayVersion>1.9.0</nova:displayVersion><nova:build>" + build +
           "</nova:build><nova:os>linux</nova:os><nova:architecture>" + architecture +
           "</nova:architecture><nova:installationType>application</nova:installationType>" +
           (delta ? "<nova:deltaFrom>41</nova:deltaFrom>" : "") +
           "<enclosure url=\"https://{host}/nova/linux/" + file + "\" length=\"1000\" " +
           "nova:signature=\"" + base64(Bytes(64, 7)) + "\"/></item>\n";
}

// The release with `size` more bytes that do not compress, so that the archive takes many of
// the test server's slow chunks (a kilobyte every 50 ms).
Publication slowlyServed(std::size_t size) {
    Publication publication;
    std::string noise(size, '\0');
    // A fixed seed gives the same bytes on each run. The multiplication wraps at 32 bits, which is
    // well defined for unsigned values, and the top byte is used because the low bits of such a
    // generator repeat quickly.
    std::uint32_t seed = 12345;
    for (auto& c : noise) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    publication.entries.push_back(tarFile("lib/data.bin", noise));
    // This path has to equal the servedAt default, or the archive would be sent at full speed.
    publication.routes = R"({"/nova/linux/slatewick-nova-1.3.0.tar.gz": {"slow": true}})";
    return publication;
}

// Searches from the start again after each replacement until no placeholder is left; 6 is the
// length of "{host}". The host itself must not contain the placeholder, or the loop would not end.
std::string replaceHost(std::string text, const std::string& host) {
    for (auto at = text.find("{host}"); at != std::string::npos; at = text.find("{host}")) {
        text.replace(at, 6, host);
    }
    return text;
}

// Answers like a user who clicks at once.
class AnswerInstall final : public UpdatePrompt {
public:
    explicit AnswerInstall(platform::MainExecutor& executor) : executor_(executor) {}
    void ask(const UpdateRelease&, std::function<void(UpdateChoice)> answer) override {
        ++asked;
        // The answer is queued and not given inside ask(), so the updater receives it on a later
        // turn of the executor, as it would from a real dialog. The task holds copies of the
        // answer and the choice and does not refer to the prompt.
        executor_.post([answer = std::move(answer), choice = choice] { answer(choice); });
    }
    int asked = 0;
    UpdateChoice choice = UpdateChoice::install;

private:
    platform::MainExecutor& executor_;
};

// Where and from whom one updater installs: the test server, its certificate and signing key,
// the installation and the cache.
struct InstallTarget {
    std::string host;
    std::string publicKey;
    fs::path certificate;
    fs::path root;
    fs::path cache;
    std::chrono::seconds totalTimeout{600};
};

// Points the built-in constants at the test server and its key and keeps the rest. Both hosts
// become the same server, so download-host and code-host URLs can be tried with one certificate.
UpdateConstants constantsFor(const InstallTarget& target) {
    auto constants = UpdateConstants::builtIn();
    constants.downloadHost = target.host;
    constants.codeHost = target.host;
    constants.feedURL = "https://" + target.host + "/nova/linux/releases.xml";
    constants.feedPublicKey = target.publicKey;
    return constants;
}

std::unique_ptr<UpdateService> makeService(platform::ManualExecutor& executor,
                                           const InstallTarget& target,
                                           std::shared_ptr<UpdatePrompt> prompt,
                                           std::function<void(const fs::path&)> relaunch) {
    // The service receives a factory that builds the real updater. It keeps copies of the target,
    // prompt and relaunch function but a reference to the executor, which therefore has to outlive
    // the service.
    return std::make_unique<UpdateService>(
        executor,
        [&executor, target, prompt, relaunch](platform::update::UpdaterDelegate& delegate,
                                              std::vector<std::uint8_t> publicKey) {
            LinuxUpdaterConfiguration configuration;
            configuration.publicKey = std::move(publicKey);
            configuration.fetch.certificateAuthorityFile = target.certificate;
            configuration.fetch.totalTimeout = target.totalTimeout;
            configuration.cacheFolder = target.cache;
            configuration.layout = InstallationLayout(target.root);
            // Agrees with runningFolder and with the "41" in the dictionary below. The published
            // build 42 counts as newer, and the row that publishes 41 is exactly not above it.
            configuration.runningBuild = 41;
            configuration.operatingSystem = constantsFor(target).operatingSystem;
            configuration.architecture = constantsFor(target).architecture;
            configuration.prompt = prompt;
            configuration.describe = describeUpdaterError;
            configuration.relaunch = relaunch;
            return std::make_unique<LinuxUpdater>(executor, delegate, std::move(configuration));
        },
        UpdateService::TestValues{constantsFor(target),
                                  makeInformationDictionary(constantsFor(target), "1.2.0", "41")});
}

// Runs the main thread's work as it arrives until the running cycle has ended.
UpdateState waitForCycleEnd(platform::ManualExecutor& executor, const UpdateChecker& checker) {
    // The deadline runs on the real clock, because the downloads take real time while the
    // executor's clock moves only when a test advances it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        executor.runUntilIdle();
        const auto state = checker.currentState();
        // Both conditions are needed. The checker shows checking as soon as a check is asked for,
        // possibly before the service has said that it cannot check, and a later stage such as
        // downloading is not checking but is not the end either.
        if (state.canCheckForUpdates && state.status != Status::checking) {
            return state;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Running out of time is recorded as a failure, and the last state is still returned so that
    // the caller's own checks can show how far the cycle got.
    ADD_FAILURE() << "the update cycle did not end";
    return checker.currentState();
}

class UpdateEndToEndTest : public ::testing::Test {
protected:
    // Lays out by hand what an earlier install would have left: one version folder with an
    // executable program, and a relative current link to it.
    void SetUp() override {
        ASSERT_GT(server.port, 0) << "the test server did not start";
        fs::create_directories(root / runningFolder / "bin");
        writeFile(root / runningFolder / "bin" / "slatewick-host",
                  script("echo old >> \"$root/log\""));
        fs::permissions(root / runningFolder / "bin" / "slatewick-host", fs::perms::owner_all);
        fs::create_directory_symlink(runningFolder, root / "current");
    }

    InstallTarget target() const {
        // The values follow the field order of InstallTarget. Neighbours share a type, two strings
        // and then three paths, so a swapped pair would still compile.
        return {server.host(), key.publicKeyBase64(), server.certificate, root,
                cache,         totalTimeout};
    }
    // Publishes the archive, the feed and the feed's signature. The archive is signed and measured
    // before tamper runs, so a changed byte alters neither the signature nor the length that the
    // feed declares.
    void publish(const Publication& p) {
        auto archive = makeTar(p.entries, p.zstd);
        const auto archiveSignature = (p.archiveSignedByOtherKey ? otherKey : key).sign(archive);
        const auto declared = p.declaredLength.value_or(static_cast<std::uint64_t>(
            static_cast<std::int64_t>(archive.size()) + p.declaredMinusActual));
        if (p.tamper != nullptr) {
            p.tamper(archive);
        }
        server.serve(p.servedAt, archive);
        const auto feedText =
            replaceHost(
                R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:nova="https://downloads.tallowfen.com/nova/feed"><channel>
)" + p.itemsBefore + "<item><nova:displayVersion>" +
                    p.displayVersion + "</nova:displayVersion><nova:build>" + p.build +
                    "</nova:build><nova:os>" + p.operatingSystem + "</nova:os><nova:architecture>" +
                    p.architecture + "</nova:architecture><nova:installationType>" +
                    p.installationType + "</nova:installationType>" +
                    (p.delta ? "<nova:deltaFrom>41</nova:deltaFrom>" : "") + "<enclosure url=\"" +
                    p.url + "\" length=\"" + std::to_string(declared) + "\" nova:signature=\"" +
                    archiveSignature + "\"/></item></channel></rss>",
                server.host());
        // The feed is signed after the host has been filled in, because the signature has to cover
        // the exact bytes that are served.
        Bytes feed(feedText.begin(), feedText.end());
        using Signature = Publication::FeedSignature;
        std::string signature =
            (p.feedSignature == Signature::otherKey ? otherKey : key).sign(feed);
        if (p.feedSignature == Signature::flipped) {
            // Swaps one Base64 letter for another that is sure to differ. The text still decodes,
            // so it is the verification that has to reject it and not the decoder.
            signature[10] = signature[10] == 'A' ? 'B' : 'A';
        } else if (p.feedSignature == Signature::notBase64) {
            // A decoder that skips white space would still read the correct signature here, so
            // this case passes only if the text is held to plain Base64.
            signature.insert(20, "\n");
        } else if (p.feedSignature == Signature::feedChangedAfter) {
            // Still a well-formed feed, so only the signature can catch it.
            feed.insert(feed.begin() + static_cast<std::ptrdiff_t>(feedText.find("<item>")), ' ');
        }
        server.serve("/nova/linux/releases.xml", feed);
        if (p.feedSignature == Signature::missing) {
            // One server is used for many publications, so a signature left from an earlier row
            // has to be taken away and not merely left unpublished.
            server.remove("/nova/linux/releases.xml.sig");
        } else {
            server.serve("/nova/linux/releases.xml.sig", Bytes(signature.begin(), signature.end()));
        }
        server.setRoutes(replaceHost(p.routes, server.host()));
    }

    void startChecker() {
        // The relaunch function stores the path it is given and starts nothing, so a test can
        // check whether and what the updater would have started.
        service = makeService(executor, target(), prompt,
                              [this](const fs::path& program) { relaunched = program; });
        checker = std::make_unique<UpdateChecker>(executor, *service);
        checker->startUpdates();
        EXPECT_TRUE(checker->currentState().supported);
    }

    // The qualified name is needed: inside the class, waitForCycleEnd means this member and hides
    // the free function.
    UpdateState waitForCycleEnd() { return update::waitForCycleEnd(executor, *checker); }

    // Starts the service and the checker, asks for a check and waits until the cycle ended.
    UpdateState runCycle() {
        startChecker();
        checker->checkForUpdates();
        return waitForCycleEnd();
    }

    // Lists names at the top level only. A link counts under its own name and is not followed, so
    // links and leftover folders can be compared as one set.
    std::set<std::string> rootEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(root)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Back to the running version alone, so that one row's outcome never carries into the next.
    void resetInstallation() {
        // rootEntries() returns a finished set, so removing entries does not disturb a directory
        // walk in progress. remove_all on a link deletes the link and not the folder it names, so
        // dropping current leaves the version folder alone.
        for (const auto& name : rootEntries()) {
            if (name != runningFolder && name != InstallationLayout::launcherName) {
                fs::remove_all(root / name);
            }
        }
        // The old link went in the loop above; creating one over an existing name would fail.
        fs::create_directory_symlink(runningFolder, root / "current");
        fs::remove_all(cache);
        relaunched.reset();
    }

    // A missing folder counts as empty, since resetInstallation() removes it altogether. The
    // existence test comes first because is_empty throws on a path that does not exist.
    bool cacheIsEmpty() const { return !fs::exists(cache) || fs::is_empty(cache); }

    // The folder comes before the server and the paths that use it. Members are destroyed in
    // reverse order, so it is also the last of them to go.
    TemporaryFolder temp;
    HttpsTestServer server{temp.path};
    SigningKey key;
    SigningKey otherKey;
    fs::path root = temp.path / "install";
    fs::path cache = temp.path / "cache";
    platform::ManualExecutor executor;
    std::shared_ptr<AnswerInstall> prompt = std::make_shared<AnswerInstall>(executor);
    std::optional<fs::path> relaunched;
    std::chrono::seconds totalTimeout{600};
    // These stand last so that they are destroyed first, the checker before the service it refers
    // to, and both before the executor.
    std::unique_ptr<UpdateService> service;
    std::unique_ptr<UpdateChecker> checker;
};

TEST_F(UpdateEndToEndTest, GoodReleaseIsFoundVerifiedInstalledAndSwitchedTo) {
    struct Case {
        const char* name;
        void (*change)(Publication&);
    };
    const Case cases[] = {
        {"gzip archive on the download host",
         [](Publication&) {
         }},
        {"zstd archive",
         [](Publication& p) {
             // The file name changes along with the format, in the URL and in the served path
             // alike. The extra 1.3 folder shows that a deeper path on the download host is
             // accepted as well.
             p.zstd = true;
             p.url = "https://{host}/nova/linux/1.3/slatewick-nova-1.3.0.tar.zst";
             p.servedAt = "/nova/linux/1.3/slatewick-nova-1.3.0.tar.zst";
         }},
        // Release assets are served through a redirect to another place; the patterns judge
        // the item's URL, not where it leads.
        {"code host asset behind a redirect",
         [](Publication& p) {
             p.url = "https://{host}/tallowfen/nova/releases/download/v1.3.0/nova-1.3.0.tar.gz";
             p.servedAt = "/storage/blob-7f3a";
             p.routes = R"({"/tallowfen/nova/releases/download/v1.3.0/nova-1.3.0.tar.gz":
                 {"redirect": "https://{host}/storage/blob-7f3a"}})";
         }},
        // One feed serves every architecture, and deltas beside full releases.
        {"a newer item for another architecture first",
         [](Publication& p) {
             // Picks an architecture that differs from this machine's, so the item is for another
             // host wherever the test runs. Its build 50 is above 42, so choosing by build alone
             // would take the wrong item.
             p.itemsBefore = feedItem("50", p.architecture == "aarch64" ? "x86_64" : "aarch64");
         }},
        {"a delta of the same build first",
         [](Publication& p) {
             // The build equals the release's own 42, so the build cannot decide and the delta
             // flag has to.
             p.itemsBefore = feedItem("42", p.architecture, true);
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        resetInstallation();

        Publication publication;
        row.change(publication);
        publish(publication);
        const auto state = runCycle();
        EXPECT_EQ(state.status, Status::readyToInstall) << state.errorMessage.value_or("");
        EXPECT_EQ(state.availableVersion, "1.3.0");
        EXPECT_EQ(prompt->asked > 0, true);
        InstallationLayout layout(root);
        // This is the trial state before the first start: the new version is current, the old one
        // is kept as previous for a rollback, and pending names the new one until a good start is
        // confirmed.
        EXPECT_EQ(layout.currentVersion(), newFolder);
        EXPECT_EQ(layout.previousVersion(), runningFolder);
        EXPECT_EQ(layout.pendingVersion(), newFolder);
        EXPECT_TRUE(fs::exists(root / runningFolder / "bin" / "slatewick-host"));
        // Reads through two links, current and the library's own, so both have to lead to the
        // right place.
        EXPECT_EQ(readFile(root / "current" / "lib" / "libnova.so"), "library");
        // This root has no launcher, so the program itself is started, by way of current. With a
        // launcher present the path is the launcher's, as the launcher tests check.
        EXPECT_EQ(relaunched, root / "current" / "bin" / "slatewick-host");
        EXPECT_TRUE(cacheIsEmpty());
        EXPECT_EQ(rootEntries(), (std::set<std::string>{runningFolder, newFolder, "current",
                                                        "previous", "pending"}));
    }
}

struct Attack {
    // A row that gives just a name and a change expects an error with the untrusted-release text.
    // Rows that are passed over set the status, and a row that fails for another reason sets the
    // text too.
    const char* name;
    void (*change)(Publication&);
    Status expected = Status::error;
    // The text shown; a different one means the attack was stopped by something else.
    const char* textKey = "update.untrusted_release";
};

void flipMiddleByte(Bytes& archive) {
    // Flips one bit and keeps the length, so the size check still passes and the signature has to
    // catch it.
    archive[archive.size() / 2] ^= 0x01;
}

const Attack attacks[] = {
    // The newest item for this host decides: an older valid one behind it is not taken instead.
    {"a newer item for this host that fails the policy",
     [](Publication& p) {
         // Build 60 beats the valid release's 42, but the .zip name falls outside the accepted
         // ones. The expected result is an error, not the installation of build 42.
         p.itemsBefore = feedItem("60", p.architecture, false, "slatewick-nova-9.zip");
     }},
    {"missing feed signature",
     [](Publication& p) { p.feedSignature = Publication::FeedSignature::missing; }, Status::error,
     "update.feed_unavailable"},
    {"bad feed signature",
     [](Publication& p) {
         p.feedSignature = Publication::FeedSignature::flipped;
     }},
    {"feed signature not plain Base64",
     [](Publication& p) {
         p.feedSignature = Publication::FeedSignature::notBase64;
     }},
    {"feed changed after signing",
     [](Publication& p) {
         p.feedSignature = Publication::FeedSignature::feedChangedAfter;
     }},
    {"feed signed by another key",
     [](Publication& p) {
         p.feedSignature = Publication::FeedSignature::otherKey;
     }},
    {"archive one byte changed",
     [](Publication& p) {
         p.tamper = flipMiddleByte;
     }},
    {"archive signed by another key",
     [](Publication& p) {
         p.archiveSignedByOtherKey = true;
     }},
    {"archive longer than declared",
     [](Publication& p) {
         p.declaredMinusActual = -1;
     }},
    {"archive shorter than declared",
     [](Publication& p) {
         p.declaredMinusActual = 1;
     }},
    {"declared larger than the limit",
     [](Publication& p) {
         // One more than 512 * 1024 * 1024 = 536870912. The real archive stays small, so it is the
         // declared figure alone that is too large.
         p.declaredLength = 536870913;
     }},
    {"URL outside the patterns",
     [](Publication& p) {
         p.url = "https://{host}/elsewhere/slatewick-nova-1.3.0.tar.gz";
         // The archive really is served at this address, so the refusal comes from the URL and not
         // from a missing file.
         p.servedAt = "/elsewhere/slatewick-nova-1.3.0.tar.gz";
     }},
    {"http instead of https",
     [](Publication& p) {
         p.url = "http://{host}/nova/linux/slatewick-nova-1.3.0.tar.gz";
     }},
    {"redirect to http",
     [](Publication& p) {
         p.routes = R"({"/nova/linux/slatewick-nova-1.3.0.tar.gz":
             {"redirect": "http://{host}/blob"}})";
     }},
    {"truncated download",
     [](Publication& p) {
         p.routes = R"({"/nova/linux/slatewick-nova-1.3.0.tar.gz": {"truncate": true}})";
     }},
    {"display version not three numbers",
     [](Publication& p) {
         p.displayVersion = "1.3";
     }},
    {"build not above the running build", [](Publication& p) { p.build = "41"; }, Status::upToDate},
    // An item for other hosts, or a delta, is not this host's update: it is passed over and
    // the host stays up to date.
    {"other operating system", [](Publication& p) { p.operatingSystem = "windows"; },
     Status::upToDate},
    {"other architecture", [](Publication& p) { p.architecture = "sparc64"; }, Status::upToDate},
    {"delta release", [](Publication& p) { p.delta = true; }, Status::upToDate},
    {"other installation type",
     [](Publication& p) {
         // Unlike another system or architecture, which is passed over, another installation type
         // is reported as an untrusted release.
         p.installationType = "package";
     }},
    {"archive entry with ..",
     [](Publication& p) {
         // bin/.. is the unpacking folder itself, and the second .. steps out of it.
         p.entries.push_back(tarFile("bin/../../escaped", "x"));
     }},
    {"archive entry with an absolute path",
     [](Publication& p) {
         p.entries.push_back(tarFile("/tmp/slatewick-update-absolute", "x"));
     }},
    {"link out of the folder",
     [](Publication& p) {
         // Seen from lib, the first .. is the unpacking folder and the other two lead above it.
         p.entries.push_back(tarLink("lib/outside", "../../.."));
     }},
    {"link through a link out of the folder",
     [](Publication& p) {
         // lib/up points at the unpacking folder, which is allowed. Read as text, lib/up/.. is
         // just lib, but followed on disk it goes through the link and ends one level above the
         // unpacking folder. A check of the written path alone would let it pass.
         p.entries.push_back(tarLink("lib/up", ".."));
         p.entries.push_back(tarLink("escape", "lib/up/.."));
     }},
    {"archive without the program",
     [](Publication& p) {
         // Replaces the whole list, so the archive is correctly signed and unpacks, yet has no
         // bin/slatewick-host.
         p.entries = {tarFolder("bin/"), tarFile("bin/other", "x")};
     }},
};

TEST_F(UpdateEndToEndTest, EveryAttackIsRefusedWithNothingLeftBehind) {
    // Taken once, before any row: the running version and current. Each row must end with exactly
    // this set, which rules out leftover folders, links and markers together.
    const auto before = rootEntries();
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        resetInstallation();
        Publication publication;
        attack.change(publication);
        publish(publication);
        const auto state = runCycle();
        EXPECT_EQ(state.status, attack.expected);
        if (attack.expected == Status::error) {
            EXPECT_EQ(state.errorMessage, localizedUpdateText(attack.textKey));
        }
        EXPECT_FALSE(relaunched);
        EXPECT_EQ(InstallationLayout(root).currentVersion(), runningFolder);
        EXPECT_EQ(rootEntries(), before);
        EXPECT_TRUE(cacheIsEmpty());
        EXPECT_FALSE(fs::exists(temp.path / "escaped"));
        // An absolute path would land outside the temporary folder, where none of the checks above
        // would see it.
        EXPECT_FALSE(fs::exists("/tmp/slatewick-update-absolute"));
    }
}

TEST_F(UpdateEndToEndTest, SkippedOrPostponedReleaseIsNeitherDownloadedNorInstalled) {
    const auto before = rootEntries();
    for (const auto choice : {UpdateChoice::skip, UpdateChoice::dismiss}) {
        // Set before the cycle starts, because the prompt copies the choice at the moment it is
        // asked.
        prompt->choice = choice;
        Publication publication;
        // Served slowly: a download that started would still be running when the cycle ends.
        publication.routes = R"({"/nova/linux/slatewick-nova-1.3.0.tar.gz": {"slow": true}})";
        publish(publication);
        const auto state = runCycle();
        // Skipping drops the release and returns to idle, while postponing keeps it on offer.
        EXPECT_EQ(state.status, choice == UpdateChoice::skip ? Status::idle : Status::available);
        EXPECT_EQ(rootEntries(), before);
        EXPECT_TRUE(cacheIsEmpty());
        EXPECT_FALSE(relaunched);
    }
}

TEST_F(UpdateEndToEndTest, GoingAwayDuringADownloadStopsItAndRemovesThePartialFile) {
    // At a kilobyte every 50 ms, 300 KiB that do not compress take about 15 seconds, which leaves
    // ample time to catch the download part way.
    publish(slowlyServed(300 * 1024));
    startChecker();
    checker->checkForUpdates();
    const auto partialFileExists = [this] {
        if (!fs::exists(cache)) {
            return false;
        }
        for (const auto& entry : fs::directory_iterator(cache)) {
            // An empty file is not enough: there must be bytes on disk, so that the transfer is
            // known to be under way.
            if (fs::file_size(entry.path()) > 0) {
                return true;
            }
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!partialFileExists() && std::chrono::steady_clock::now() < deadline) {
        // The prompt's answer waits in this queue, so without pumping the download would not
        // begin.
        executor.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(partialFileExists()) << "the download did not start";
    EXPECT_EQ(checker->currentState().status, Status::downloading);

    // The checker goes first, as it refers to the service. The cache is examined directly
    // afterwards, so the service's destruction has to stop the download and remove its file before
    // it returns.
    checker.reset();
    service.reset();
    EXPECT_TRUE(cacheIsEmpty());
    EXPECT_EQ(InstallationLayout(root).currentVersion(), runningFolder);
    EXPECT_FALSE(fs::exists(root / newFolder));
    // Runs whatever was still queued when the objects went away; none of it may lead to a
    // relaunch.
    executor.runUntilIdle();
    EXPECT_FALSE(relaunched);
}

// What the archive grants beyond the owner's own bits never reaches the installed files: no
// one but the user may change the program.
TEST_F(UpdateEndToEndTest, InstalledFilesAreWritableOnlyByTheirOwner) {
    Publication publication;
    // The modes are looser than an installation should have, mixed with two private ones. The
    // outcome must drop write permission for group and others without widening anything.
    publication.entries = {{TarEntry::Kind::directory, "./", {}, 0777},
                           {TarEntry::Kind::directory, "bin/", {}, 0775},
                           tarFile("bin/slatewick-host", script("exit 0"), 0777),
                           {TarEntry::Kind::directory, "share/", {}, 0700},
                           tarFile("share/notes.txt", "n", 0666),
                           tarFile("share/private.txt", "p", 0600)};
    publish(publication);
    ASSERT_EQ(runCycle().status, Status::readyToInstall);
    const auto folder = root / newFolder;
    const auto mode = [](const fs::path& path) {
        return static_cast<int>(fs::status(path).permissions() & fs::perms::mask);
    };
    // Clearing the group and other write bits turns 0777 and 0775 into 0755, and 0666 into 0644.
    // The modes 0700 and 0600 have no such bits and stay as they are.
    const std::pair<fs::path, int> expected[] = {
        {folder, 0755},
        {folder / "bin", 0755},
        {folder / "bin" / "slatewick-host", 0755},
        {folder / "share", 0700},
        {folder / "share" / "notes.txt", 0644},
        {folder / "share" / "private.txt", 0600},
    };
    for (const auto& [path, bits] : expected) {
        EXPECT_EQ(mode(path), bits) << path;
    }
}

// The whole-transfer limit is for the feed; an archive that keeps coming, however slowly, is
// never cut off by it, or a large release over a slow link could never be installed.
TEST_F(UpdateEndToEndTest, ASlowArchiveIsNotCutOffByTheTotalTimeLimit) {
    // Set before runCycle(), because the limit is read when the service is built.
    totalTimeout = std::chrono::seconds(1);
    // 40 KiB at a kilobyte every 50 ms take about two seconds, twice the limit, while the feed is
    // served at normal speed and fits within it.
    publish(slowlyServed(40 * 1024));
    const auto started = std::chrono::steady_clock::now();
    const auto state = runCycle();
    EXPECT_EQ(state.status, Status::readyToInstall) << state.errorMessage.value_or("");
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1))
        << "the download was not slower than the limit, so the test shows nothing";
    EXPECT_EQ(InstallationLayout(root).currentVersion(), newFolder);
}

// Not a test of its own: the interrupted-install test runs it in a child process under strace,
// which kills it part way. SLATEWICK_INSTALL_TARGET holds the host, the public key, the
// certificate, the installation and the cache, one a line.
TEST(UpdateInstallChild, DISABLED_InstallsOnce) {
    const char* text = std::getenv("SLATEWICK_INSTALL_TARGET");
    ASSERT_NE(text, nullptr);
    std::istringstream lines(text);
    InstallTarget target;
    std::string certificate;
    std::string root;
    std::string cache;
    // The lines are read in the order the parent test writes them. Reading whole lines keeps paths
    // with spaces intact.
    std::getline(lines, target.host);
    std::getline(lines, target.publicKey);
    std::getline(lines, certificate);
    std::getline(lines, root);
    std::getline(lines, cache);
    target.certificate = certificate;
    target.root = root;
    target.cache = cache;
    platform::ManualExecutor executor;
    // The prompt accepts at once and the relaunch does nothing, so the process installs and then
    // ends by itself.
    const auto service = makeService(executor, target, std::make_shared<AnswerInstall>(executor),
                                     [](const fs::path&) {});
    UpdateChecker checker(executor, *service);
    checker.startUpdates();
    checker.checkForUpdates();
    // Decides the exit status of the child: 0 tells the parent that the install ran to its end
    // without being killed.
    EXPECT_EQ(waitForCycleEnd(executor, checker).status, Status::readyToInstall);
}

// A real install, killed at each call that changes a file (the n-th call of each kind, for
// every n until one run goes through untouched). Whatever it left, the launcher starts a
// version that works, and the next start's report leaves only current, previous and the
// versions they name.
TEST_F(UpdateEndToEndTest, AnInstallKilledAtAnyStepIsClearedByTheNextStart) {
    // Copied once, since resetInstallation() keeps this name. The release is also published once,
    // by the parent, whose server goes on running when a child is killed.
    fs::copy_file(SLATEWICK_BINARY_DIR "/bin/slatewick-nova-launcher",
                  root / InstallationLayout::launcherName);
    publish(Publication{});
    // Resolved here because /proc/self in the command line would mean the process that opens it,
    // such as env or strace, and not this test program.
    const auto self = fs::read_symlink("/proc/self/exe").string();
    const auto targetText = server.host() + "\n" + key.publicKeyBase64() + "\n" +
                            server.certificate.string() + "\n" + root.string() + "\n" +
                            cache.string() + "\n";
    ASSERT_EQ(::setenv("SLATEWICK_INSTALL_TARGET", targetText.c_str(), 1), 0);
    // The names allowed to remain besides the version folders. The pending marker is not among
    // them, so it has to be gone after the next start.
    const std::set<std::string> ours = {"current", "previous", InstallationLayout::launcherName,
                                        "log"};
    ASSERT_TRUE(fs::exists("/usr/bin/strace"))
        << "strace is missing (scripts/install-deps installs it)";
    int killedRuns = 0;
    for (const std::string call : {"mkdir", "fsync", "symlink", "rename", "unlink"}) {
        bool finished = false;
        // If an install makes seven mkdir calls, runs 1 to 7 are each killed at one of them and
        // run 8 ends with 0, which closes the loop. The bound of 60 stops a run that would go on
        // being killed.
        for (int n = 1; n <= 60 && !finished; ++n) {
            SCOPED_TRACE(call + " #" + std::to_string(n));
            resetInstallation();
            // The leak checker of a sanitizer build cannot run under ptrace.
            const int status = runProgram(
                {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f", "-qq",
                 "-o", "/dev/null", "-e", "trace=" + call, "-e",
                 "inject=" + call + ":signal=KILL:when=" + std::to_string(n), self,
                 "--gtest_also_run_disabled_tests", "--gtest_filter=UpdateInstallChild.*"});
            // -1: killed; anything else but 0 is a failure of the install itself.
            ASSERT_TRUE(status == 0 || status == -1) << "the install ended with " << status;
            finished = status == 0;
            killedRuns += finished ? 0 : 1;

            std::error_code ignored;
            fs::remove(root / "log", ignored);
            // Both versions' scripts end with a successful echo, so 0 means that one of them was
            // started and ran through.
            EXPECT_EQ(runProgram({(root / InstallationLayout::launcherName).string()}), 0);
            const auto log = readFile(root / "log");
            // Only the last line counts, as it names the version that ran in the end; a new
            // version may have logged before the old one took over.
            EXPECT_TRUE(log.ends_with("old\n") || log.ends_with("new\n")) << log;

            InstallationLayout layout(root);
            // Confirming comes first: while pending names the current version, the sweep treats it
            // as on trial and leaves the marker and the previous version in place.
            layout.confirmStart();
            platform::update::InterruptedInstallSweep::run(layout, cache);
            auto expected = ours;
            const auto current = layout.currentVersion();
            ASSERT_TRUE(current);
            expected.insert(*current);
            // Whether a previous version remains depends on where the run was cut off. Both
            // outcomes are accepted, but the link and its folder must be there together or not at
            // all.
            if (const auto previous = layout.previousVersion()) {
                expected.insert(*previous);
            } else {
                expected.erase("previous");
            }
            EXPECT_EQ(rootEntries(), expected);
            EXPECT_TRUE(fs::is_regular_file(root / *current / InstallationLayout::programPath));
            EXPECT_TRUE(cacheIsEmpty());
        }
        EXPECT_TRUE(finished) << call << ": the install never ran to its end";
    }
    // Guards the test itself. If the kill signal did not take effect, each first run would end
    // with 0 and the loops above would pass without having interrupted anything.
    EXPECT_GT(killedRuns, 10);
}

TEST_F(UpdateEndToEndTest, ChecksByItselfAfterStartAndThenDailyUntilTurnedOff) {
    Publication publication;
    // The same build as the running one, so each cycle ends up to date and installs nothing.
    publication.build = "41";
    publish(publication);
    startChecker();
    EXPECT_TRUE(checker->currentState().automaticallyChecks);
    EXPECT_FALSE(checker->currentState().lastCheckedAt);

    // Moves the executor's clock and not the real one, so the delay before the first automatic
    // check passes at once.
    executor.advance(std::chrono::seconds(60));
    EXPECT_EQ(waitForCycleEnd().status, Status::upToDate);
    const auto first = checker->currentState().lastCheckedAt;
    ASSERT_TRUE(first);

    // Stops one second short of a day and then adds that second, which pins the interval to 24
    // hours from both sides.
    executor.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(checker->currentState().lastCheckedAt, first) << "not before a day has passed";
    executor.advance(std::chrono::seconds(1));
    waitForCycleEnd();
    EXPECT_NE(checker->currentState().lastCheckedAt, first);

    checker->setAutomaticallyChecks(false);
    executor.runUntilIdle();
    EXPECT_FALSE(checker->currentState().automaticallyChecks);
    const auto last = checker->currentState().lastCheckedAt;
    // Two more daily checks would fall due in this time, so an unchanged date shows that turning
    // the setting off cancelled them.
    executor.advance(std::chrono::hours(48));
    EXPECT_EQ(waitForCycleEnd().lastCheckedAt, last);
}

// The same installation with the real launcher in its root. Its presence also changes what the
// updater starts after an install: the launcher and not the program.
class UpdateLauncherTest : public UpdateEndToEndTest {
protected:
    void SetUp() override {
        // The base setup comes first because it creates the root folder that the launcher is
        // copied into.
        UpdateEndToEndTest::SetUp();
        fs::copy_file(SLATEWICK_BINARY_DIR "/bin/slatewick-nova-launcher",
                      root / InstallationLayout::launcherName);
    }

    int launch() { return runProgram({(root / InstallationLayout::launcherName).string()}, false); }
};

TEST_F(UpdateLauncherTest, NewVersionThatDoesNotStartIsRolledBack) {
    Publication publication;
    // The program exits with 3 and leaves the pending marker in place, which the launcher takes as
    // a failed start.
    publication.entries = releaseEntries(script("echo new >> \"$root/log\"\nexit 3"));
    publish(publication);
    ASSERT_EQ(runCycle().status, Status::readyToInstall);
    EXPECT_EQ(relaunched, root / InstallationLayout::launcherName) << "the first start is watched";

    // The 0 is the old version's exit status; the new one's 3 does not come through.
    EXPECT_EQ(launch(), 0) << "the old version runs in its place";
    EXPECT_EQ(readFile(root / "log"), "new\nold\n");
    InstallationLayout layout(root);
    EXPECT_EQ(layout.currentVersion(), runningFolder);
    EXPECT_FALSE(layout.previousVersion());
    EXPECT_FALSE(layout.pendingVersion());
    EXPECT_FALSE(fs::exists(root / newFolder));
}

TEST_F(UpdateLauncherTest, NewVersionThatReportsAGoodStartStays) {
    Publication publication;
    // What the program does once it is up: it clears the pending mark.
    publication.entries =
        releaseEntries(script("echo new >> \"$root/log\"\nrm -f \"$root/pending\"\nexit 3"));
    publish(publication);
    ASSERT_EQ(runCycle().status, Status::readyToInstall);

    // The marker is gone by the time the program ends, so its 3 is handed through as an ordinary
    // exit status and causes no rollback. The second launch shows that the version also stays for
    // later starts.
    EXPECT_EQ(launch(), 3);
    EXPECT_EQ(launch(), 3);
    EXPECT_EQ(readFile(root / "log"), "new\nnew\n");
    EXPECT_EQ(InstallationLayout(root).currentVersion(), newFolder);
}

} // namespace
} // namespace slatewick::shell::update
