#include "transport/USBMuxClient.hpp"

#include "transport/DisplayTransportError.hpp"
#include "transport/USBMuxFraming.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
namespace framing = USBMuxFraming;

constexpr const char* daemonPath = "/usr/sbin/usbmuxd";

bool daemonAnswers() {
    try {
        POSIXSocket::connectUnix(framing::defaultSocketPath);
        return true;
    } catch (const DisplayTransportError&) {
        return false;
    }
}

// Debian's usbmuxd, run in the foreground for one test. It needs root and its fixed socket
// path; killed, it leaves the socket and pid files behind, which are removed here.
class RealDaemon {
public:
    RealDaemon() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        char pattern[] = "/tmp/swt-usbmuxd-XXXXXX";
        const int logFd = ::mkstemp(pattern);
        if (logFd >= 0) {
            logPath_ = pattern;
            ::close(logFd);
        }
        const char* log = logPath_.empty() ? "/dev/null" : logPath_.c_str();
        posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_APPEND, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log, O_WRONLY | O_APPEND, 0);
        char* const argv[] = {const_cast<char*>(daemonPath), const_cast<char*>("-f"),
                              const_cast<char*>("-v"), nullptr};
        if (posix_spawn(&pid_, daemonPath, &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RealDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(100ms);
            }
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        std::error_code ignored;
        std::filesystem::remove(std::string(framing::defaultSocketPath), ignored);
        std::filesystem::remove(std::string(framing::defaultSocketPath) + ".pid", ignored);
        if (!logPath_.empty()) {
            std::filesystem::remove(logPath_, ignored);
        }
    }
    // What the daemon printed so far, for failure messages.
    std::string log() const {
        std::ifstream in(logPath_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool started() const { return pid_ > 0; }
    bool waitUntilServing() const {
        for (int i = 0; i < 100; ++i) {
            if (daemonAnswers()) {
                return true;
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    std::string logPath_;
};

void expectListenAccepted() {
    // The raw exchange first: the daemon must answer Listen with Result 0.
    auto socket = POSIXSocket::connectUnix(framing::defaultSocketPath);
    socket->sendAll(framing::encodePacket(
        {{"MessageType", "Listen"}, {"ProgName", "SlatewickNova"}, {"ClientVersionString", "1.0"}},
        1));
    const auto reply = framing::readPacket(*socket);
    EXPECT_EQ(reply.at("MessageType"), platform::DefaultsValue("Result"));
    EXPECT_EQ(reply.at("Number"), platform::DefaultsValue(0));

    // Then the client: its stream stays open, without an error and without a device.
    USBMuxClient client;
    ASSERT_EQ(client.socketPath(), framing::defaultSocketPath);
    auto events = client.listenForDevices();
    const auto next = events.nextFor(1s);
    EXPECT_EQ(next.status, USBMuxEventStream::Stream::Status::timedOut);
}

TEST(RealUSBMuxd, ListenIsAcceptedWithNoDevice) {
    if (const char* override = std::getenv("USBMUXD_SOCKET_ADDRESS")) {
        GTEST_SKIP() << "USBMUXD_SOCKET_ADDRESS is set (" << override
                     << "); this test is about the real daemon at /var/run/usbmuxd";
    }
    if (daemonAnswers()) {
        // A usbmuxd already runs here: use it rather than start a second one.
        expectListenAccepted();
        return;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting usbmuxd needs root, and none is running at /var/run/usbmuxd";
    }
    if (::access(daemonPath, X_OK) != 0) {
        GTEST_SKIP() << daemonPath << " is not installed (scripts/install-deps installs it)";
    }
    RealDaemon daemon;
    ASSERT_TRUE(daemon.started()) << "could not start " << daemonPath;
    ASSERT_TRUE(daemon.waitUntilServing())
        << "usbmuxd did not serve /var/run/usbmuxd in 10 s; it said:\n"
        << daemon.log();
    expectListenAccepted();
    if (HasFailure()) {
        ADD_FAILURE() << "usbmuxd said:\n" << daemon.log();
    }
}

} // namespace
} // namespace slatewick::transport
