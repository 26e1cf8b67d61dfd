#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace slatewick::testsupport {

// The Wayland test client (pattern-client.py under Debian's Python, which has the GTK
// bindings), with its output read line by line; stopped by its pid. With GDK_BACKEND=x11 and
// DISPLAY among `environment` it runs on an X server instead, where `area` ("X,Y,W,H") names
// the monitor it goes fullscreen on.
class PatternClient {
public:
    // animate: the first quadrant changes colour every frame; environment: NAME=VALUE entries
    // that replace those of this process.
    explicit PatternClient(long monitorX, bool animate = false,
                           const std::vector<std::string>& environment = {},
                           const std::string& area = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args{
            "/usr/bin/python3", SLATEWICK_SOURCE_DIR "/tests/platform/gnome/pattern-client.py",
            std::to_string(monitorX)};
        if (animate) {
            args.push_back("--animate");
        }
        if (!area.empty()) {
            args.push_back("--at=" + area);
        }
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> entries = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view e(*entry);
            const auto named = [&](const std::string& set) {
                return e.substr(0, e.find('=') + 1) == set.substr(0, set.find('=') + 1);
            };
            if (std::none_of(environment.begin(), environment.end(), named)) {
                entries.emplace_back(e);
            }
        }
        std::vector<char*> envp;
        for (auto& entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
        if (pid_ <= 0) {
            throw std::runtime_error("cannot start the test client");
        }
    }
    ~PatternClient() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
    }
    PatternClient(const PatternClient&) = delete;
    PatternClient& operator=(const PatternClient&) = delete;

    // The next line that starts with prefix, or nothing once the time is up.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            while (auto line = takeLine()) {
                lines_.push_back(*line);
                if (line->rfind(prefix, 0) == 0) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd pfd{out_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const auto n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    // The same as one text, for a failure's message.
    std::string transcript() const {
        std::string out;
        for (const auto& line : lines_) {
            out += line + '\n';
        }
        return out;
    }

    // The compositor zooms a window in as it maps it, and until that has ended a point on the
    // window lands short of where it will be. Moves the pointer (moveTo takes the client's own
    // coordinates) between two points until a move lands where it went; false when none does.
    // The first move only brings the pointer in, which shows no motion.
    template <typename MoveTo> bool waitUntilAtRest(MoveTo moveTo) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int x = attempt % 2 == 0 ? 40 : 60;
            moveTo(static_cast<double>(x), 50.0);
            if (waitForLine("motion", std::chrono::seconds(2)) ==
                "motion " + std::to_string(x) + " 50") {
                return true;
            }
        }
        return false;
    }

private:
    std::optional<std::string> takeLine() {
        const auto end = buffer_.find('\n');
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

} // namespace slatewick::testsupport
