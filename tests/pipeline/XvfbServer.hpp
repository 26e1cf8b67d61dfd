#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace slatewick::pipeline::testing {

// An Xvfb of the test's own, on a display number the server picks (-displayfd), stopped by pid.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "640x480x24") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string program = "/usr/bin/Xvfb";
        char* const argv[] = {const_cast<char*>(program.c_str()),
                              const_cast<char*>("-displayfd"),
                              const_cast<char*>("3"),
                              const_cast<char*>("-noreset"),
                              const_cast<char*>("-nolisten"),
                              const_cast<char*>("tcp"),
                              const_cast<char*>("-screen"),
                              const_cast<char*>("0"),
                              const_cast<char*>(screen.c_str()),
                              nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&pfd, 1, 20000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~XvfbServer() { kill(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server did not come up.
    const std::string& display() const { return display_; }

    void kill() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace slatewick::pipeline::testing
