// The host follows a simulated iPad by itself: the fake-usbmuxd program, driven through its
// standard input, attaches and detaches it; the simulated iPad answers the standby link and the
// session; the permissions are probed on an Xvfb of the test's own.

#include "session/HostUSBCoordinator.hpp"

#include "CoordinatorTestSupport.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/XvfbServer.hpp"
#include "transport/DisplayTransportPorts.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

// The fake-usbmuxd program with a pipe to its standard input and one from its output.
class FakeUSBMuxdProcess {
public:
    explicit FakeUSBMuxdProcess(const std::string& socketPath) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> args{std::string(SLATEWICK_BINARY_DIR) + "/bin/fake-usbmuxd",
                                      "--socket", socketPath};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        stdin_ = input[1];
        stdout_ = output[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("fake-usbmuxd did not start");
        }
        if (readLine(20s).rfind("fake-usbmuxd: serving", 0) != 0) {
            throw std::runtime_error("fake-usbmuxd is not serving");
        }
    }
    ~FakeUSBMuxdProcess() {
        ::close(stdin_);
        ::close(stdout_);
        end(SIGTERM);
    }

    // Ends the daemon with `signal`; SIGKILL leaves its socket file behind, as a crashed
    // usbmuxd does.
    void end(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // One command line; true when the daemon answered "ok".
    bool command(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(stdin_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return false;
        }
        return readLine(20s) == "ok";
    }

private:
    std::string readLine(std::chrono::milliseconds timeout) {
        std::string line;
        pollfd pfd{stdout_, POLLIN, 0};
        while (::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0) {
            char c = 0;
            if (::read(stdout_, &c, 1) != 1 || c == '\n') {
                break;
            }
            line += c;
        }
        return line;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

TEST(PresenceEndToEndTest, PluggingTheIPadInStartsASessionAndUnpluggingEndsIt) {
    testsupport::XvfbServer xvfb;
    char pattern[] = "/tmp/swp-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    FakeUSBMuxdProcess daemon(dir + "/usbmuxd");

    simipad::SimIPadOptions options;
    options.identity = protocol::DeviceIdentityPacket{"iPad14,5", 2732, 2048};
    options.standby = simipad::StandbyAnswer::identify;
    simipad::SimIPad ipad(options);
    const std::string attach = "attach 3 SIM-SERIAL USB " +
                               std::to_string(transport::DisplayTransportPorts::control) + ":" +
                               std::to_string(ipad.hostControlPort()) + " " +
                               std::to_string(transport::DisplayTransportPorts::video) + ":" +
                               std::to_string(ipad.videoPort());

    testing::RealTimeLoop loop;
    testing::CoordinatorRig rig(loop.executor, platform::Clock::system());
    rig.realPresence = true;
    rig.usbmuxdSocketPath = dir + "/usbmuxd";
    rig.provider = HostUSBCoordinator::defaultSessionProvider();
    // XTest stands for the input permission here: this kernel has no /dev/uinput.
    rig.permissionProvider =
        HostUSBCoordinator::desktopPermissionProvider(xvfb.display(), "/nonexistent/uinput");
    auto stored = rig.store.loadSettings();
    stored.autoStartSession = true;
    rig.store.saveSettings(stored);
    auto coordinator = rig.build();
    std::vector<std::string> notes;
    auto noteSubscription =
        coordinator->statusNote.subscribe([&](const std::string& note) { notes.push_back(note); });
    const auto pump = [&](const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    };
    EXPECT_TRUE(coordinator->hasScreenRecordingPermission.get());
    EXPECT_TRUE(coordinator->hasAccessibilityPermission.get());

    ASSERT_TRUE(daemon.command(attach));
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
    ASSERT_TRUE(ipad.waitForConnected(1, 30s));
    EXPECT_EQ(coordinator->connectedDevice(), (transport::USBMuxDevice{3, "SIM-SERIAL", "USB"}));
    EXPECT_EQ(coordinator->connectedDeviceModelName.get(), "iPad Pro 12.9\" (M2)");
    // The standby link said who the iPad is before the session was asked for.
    const auto standby = ipad.standby()->standbyMessages();
    ASSERT_GE(standby.size(), 2u);
    EXPECT_EQ(standby[0].type(), protocol::MessageType::sessionStandby);
    EXPECT_EQ(standby[1].type(), protocol::MessageType::workspaceConfigSync);

    notes.clear();
    ASSERT_TRUE(daemon.command("detach 3"));
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() == nullptr; }));
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::noIPad; }));
    EXPECT_EQ(notes, (std::vector<std::string>{"USB device disconnected",
                                               HostUSBCoordinator::waitingForIPadNote}));
    EXPECT_EQ(coordinator->resumeSerial(), "SIM-SERIAL");
    ASSERT_TRUE(ipad.waitForDisconnected(1, 30s));

    ASSERT_TRUE(daemon.command(attach));
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
    ASSERT_TRUE(ipad.waitForConnected(2, 30s));
    EXPECT_EQ(ipad.standby()->standbyLinkCount(), 2u);

    coordinator->shutdown();
    coordinator.reset();
    ipad.stop();
    std::filesystem::remove_all(dir);
}

// usbmuxd away (never started, then killed with its socket file left behind) shows what to do,
// and the daemon's return clears that at once, with no iPad plugged in to send an event.
TEST(PresenceEndToEndTest, AnAbsentDaemonSaysWhatToDoAndItsReturnClearsTheIssue) {
    char pattern[] = "/tmp/swp-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string socket = dir + "/usbmuxd";
    testing::RealTimeLoop loop;
    testing::CoordinatorRig rig(loop.executor, platform::Clock::system());
    rig.realPresence = true;
    rig.usbmuxdSocketPath = socket;
    auto coordinator = rig.build();
    const auto pump = [&](const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    };
    const auto issueStartsWith = [&](const std::string& text) {
        const auto issue = coordinator->sessionIssue.get();
        return issue && issue->code == SessionIssue::Code::usbmuxUnavailable &&
               issue->detail.rfind(text, 0) == 0;
    };
    const auto cleared = [&] {
        return !coordinator->sessionIssue.get() &&
               coordinator->statusNote.get() == HostUSBCoordinator::waitingForIPadNote;
    };

    ASSERT_TRUE(pump([&] {
        return issueStartsWith(
            "Cannot reach the usbmuxd service (errno 2). usbmuxd is not running: "
            "install the usbmuxd package");
    }));
    EXPECT_EQ(coordinator->statusNote.get(), HostUSBCoordinator::waitingForUsbmuxdNote);
    std::optional<FakeUSBMuxdProcess> daemon;
    daemon.emplace(socket);
    ASSERT_TRUE(pump(cleared));

    daemon->end(SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(socket));
    ASSERT_TRUE(pump([&] {
        return issueStartsWith("Cannot reach the usbmuxd service (errno 61). usbmuxd is not "
                               "running: plug the iPad in, or start it");
    }));
    daemon.emplace(socket);
    ASSERT_TRUE(pump(cleared));

    coordinator->shutdown();
    coordinator.reset();
    daemon.reset();
    std::filesystem::remove_all(dir);
}

// The standby link through usbmuxd to the simulated iPad application, each way it can answer;
// the sockets are real, the coordinator's timers run on the virtual clock.
TEST(PresenceEndToEndTest, TheStandbyLinkFollowsTheIPadApplicationsAnswer) {
    struct Case {
        const char* name;
        simipad::StandbyAnswer answer;
        bool dropAfterReady;
    };
    const std::vector<Case> cases{
        {"identifies", simipad::StandbyAnswer::identify, false},
        {"quits later", simipad::StandbyAnswer::identify, true},
        {"stays silent", simipad::StandbyAnswer::silent, false},
        {"refuses", simipad::StandbyAnswer::refuse, false},
    };
    char pattern[] = "/tmp/swp-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeusbmuxd::FakeUSBMuxd daemon(dir + "/usbmuxd");
        simipad::SimIPadOptions options;
        options.identity = protocol::DeviceIdentityPacket{"iPad14,5", 2732, 2048};
        options.standby = c.answer;
        simipad::SimIPad ipad(options);
        platform::ManualExecutor executor;
        testing::CoordinatorRig rig(executor, executor.clock());
        rig.realPresence = true;
        rig.usbmuxdSocketPath = daemon.socketPath();
        auto coordinator = rig.build();
        const auto pump = [&](const std::function<bool()>& predicate) {
            return testing::pumpUntil([&] { executor.runUntilIdle(); }, predicate);
        };
        ipad.registerWith(daemon, 3, "SIM-SERIAL");
        ASSERT_TRUE(pump([&] { return ipad.standby()->standbyLinkCount() == 1; }));
        if (c.answer == simipad::StandbyAnswer::identify) {
            ASSERT_TRUE(
                pump([&] { return coordinator->sessionPhase.get() == SessionPhase::ipadReady; }));
            EXPECT_EQ(coordinator->statusNote.get(), "iPad ready over USB-C");
            executor.advance(10s);
            EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadReady);
            if (!c.dropAfterReady) {
                continue;
            }
            ipad.standby()->dropStandbyLinks();
        } else if (c.answer == simipad::StandbyAnswer::silent) {
            ASSERT_TRUE(pump([&] { return coordinator->hasStandbyLink(); }));
            executor.advance(5s);
        }
        ASSERT_TRUE(
            pump([&] { return coordinator->statusNote.get() == "Waiting for iPad standby"; }));
        EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
        EXPECT_TRUE(coordinator->hasStandbyRetry());
        // Tried again after the pause.
        executor.advance(2s);
        EXPECT_TRUE(pump([&] { return ipad.standby()->standbyLinkCount() == 2; }));
        coordinator->shutdown();
        coordinator.reset();
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace slatewick::session
