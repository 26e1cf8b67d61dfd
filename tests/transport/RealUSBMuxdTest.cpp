#include "transport/USBMuxClient.hpp"

#include "TransportTestSupport.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/MacErrno.hpp"
#include "transport/USBMuxFraming.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace framing = USBMuxFraming;

constexpr const char* daemonPath = "/usr/sbin/usbmuxd";
const std::string socketPath(framing::defaultSocketPath);
const std::string pidFilePath = socketPath + ".pid";
// Other test runs on this machine start and stop daemons at the same fixed path.
constexpr auto patience = 30s;
constexpr auto pollInterval = 50ms;

enum class PathState {
    answering, // a daemon takes requests there
    free,      // nothing listens: no socket file, or one left behind by a daemon that was killed
    busy,      // something accepts but does not answer, as a daemon does while it stops
};

// One harmless request with a bounded wait for its answer.
PathState probePath() {
    std::shared_ptr<POSIXSocket> socket;
    try {
        socket = POSIXSocket::connectUnix(socketPath);
    } catch (const DisplayTransportError& e) {
        const bool nobody =
            e.kind() == DisplayTransportError::Kind::connectFailed &&
            (e.errnoValue() == toMacErrno(ECONNREFUSED) || e.errnoValue() == toMacErrno(ENOENT));
        return nobody ? PathState::free : PathState::busy;
    }
    try {
        socket->sendAll(framing::encodePacket({{"MessageType", "ListDevices"}}, 1));
        pollfd ready{socket->descriptor(), POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) {
            return PathState::busy;
        }
        return framing::readPacket(*socket).contains("DeviceList") ? PathState::answering
                                                                   : PathState::busy;
    } catch (const std::exception&) {
        return PathState::busy;
    }
}

bool isStaleSocket() {
    return std::filesystem::is_socket(socketPath) && probePath() == PathState::free;
}

// Debian's usbmuxd, run in the foreground for one test. It needs root and its fixed socket
// path; killed, it leaves the socket and pid files behind, which are removed here unless
// another daemon has taken the path since.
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
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(5s)) {
                ::kill(pid_, SIGKILL);
                int status = 0;
                ::waitpid(pid_, &status, 0);
            }
        }
        std::error_code ignored;
        if (isStaleSocket()) {
            std::filesystem::remove(socketPath, ignored);
        }
        if (recordedPid() == pid_) {
            std::filesystem::remove(pidFilePath, ignored);
        }
        if (!logPath_.empty()) {
            std::filesystem::remove(logPath_, ignored);
        }
    }
    RealDaemon(const RealDaemon&) = delete;
    RealDaemon& operator=(const RealDaemon&) = delete;

    // What the daemon printed so far, for failure messages.
    std::string log() const {
        std::ifstream in(logPath_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool started() const { return pid_ > 0; }
    // False when it exited first: another instance got there, or it failed. What answers at
    // the path is ours only once our process holds the pid file.
    bool waitUntilServing() {
        const auto until = Clock::now() + patience;
        while (Clock::now() < until) {
            if (waitForExit(0ms)) {
                return false;
            }
            if (recordedPid() == pid_ && probePath() == PathState::answering) {
                return !waitForExit(0ms);
            }
            std::this_thread::sleep_for(pollInterval);
        }
        return false;
    }
    bool running() { return !waitForExit(0ms); }

private:
    static pid_t recordedPid() {
        pid_t pid = -1;
        std::ifstream(pidFilePath) >> pid;
        return pid;
    }
    bool waitForExit(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return true;
            }
            if (limit > 0ms) {
                std::this_thread::sleep_for(pollInterval);
            }
        } while (Clock::now() < until);
        return false;
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    std::string logPath_;
};

// Nothing when the daemon at the path accepts Listen and keeps the stream open without an error
// or a device; otherwise what went wrong.
struct Failure {
    std::string what;
    // The daemon went away under the exchange (its owner stopped it): worth another attempt.
    bool daemonGone = false;
};

std::optional<Failure> listenIsAccepted() {
    try {
        // The raw exchange first: the daemon must answer Listen with Result 0.
        auto socket = POSIXSocket::connectUnix(socketPath);
        socket->sendAll(framing::encodePacket({{"MessageType", "Listen"},
                                               {"ProgName", "SlatewickNova"},
                                               {"ClientVersionString", "1.0"}},
                                              1));
        const auto reply = framing::readPacket(*socket);
        if (reply != PropertyListDictionary{{"MessageType", "Result"}, {"Number", 0}}) {
            return Failure{"Listen was not answered with Result 0"};
        }

        // Then the client: its stream stays open, without an error and without a device.
        USBMuxClient client;
        if (client.socketPath() != socketPath) {
            return Failure{"the client uses " + client.socketPath()};
        }
        auto events = client.listenForDevices();
        const auto next = events.nextFor(1s);
        if (next.status == USBMuxEventStream::Stream::Status::element) {
            return Failure{"an event arrived: " + next.element->description()};
        }
        if (next.status == USBMuxEventStream::Stream::Status::finished) {
            return Failure{"the event stream ended", true};
        }
    } catch (const DisplayTransportError& e) {
        using Kind = DisplayTransportError::Kind;
        const bool gone = e.kind() == Kind::disconnected || e.kind() == Kind::receiveFailed ||
                          e.kind() == Kind::sendFailed || e.kind() == Kind::connectFailed;
        return Failure{e.what(), gone};
    } catch (const std::exception& e) {
        return Failure{e.what()};
    }
    return std::nullopt;
}

TEST(RealUSBMuxd, ListenIsAcceptedWithNoDevice) {
    if (const char* override = std::getenv("USBMUXD_SOCKET_ADDRESS")) {
        GTEST_SKIP() << "USBMUXD_SOCKET_ADDRESS is set (" << override
                     << "); this test is about the real daemon at /var/run/usbmuxd";
    }
    const bool mayStart = ::geteuid() == 0 && ::access(daemonPath, X_OK) == 0;
    const auto until = Clock::now() + patience;
    std::string history;
    while (Clock::now() < until) {
        const PathState state = probePath();
        if (state == PathState::busy) {
            // A daemon on its way out: wait for the path to be free.
            std::this_thread::sleep_for(pollInterval);
            continue;
        }
        std::optional<RealDaemon> ours;
        if (state == PathState::free) {
            if (!mayStart) {
                GTEST_SKIP() << "nothing serves /var/run/usbmuxd, and starting " << daemonPath
                             << " needs root and the usbmuxd package (scripts/install-deps)";
            }
            std::error_code ignored;
            if (isStaleSocket()) {
                std::filesystem::remove(socketPath, ignored);
            }
            ours.emplace();
            ASSERT_TRUE(ours->started()) << "could not start " << daemonPath;
            if (!ours->waitUntilServing()) {
                // Another instance may have taken the path first; look again.
                history += "usbmuxd did not serve; it said:\n" + ours->log();
                continue;
            }
        }
        // The daemon found answering is used rather than a second one started.
        const auto failure = listenIsAccepted();
        if (!failure) {
            return;
        }
        if (!failure->daemonGone || (ours && ours->running())) {
            FAIL() << failure->what << (ours ? "\nusbmuxd said:\n" + ours->log() : "");
        }
        history += "the daemon found there went away: " + failure->what + "\n";
    }
    FAIL() << "no usbmuxd served /var/run/usbmuxd steadily in " << patience.count() << " s\n"
           << history;
}

} // namespace
} // namespace slatewick::transport
