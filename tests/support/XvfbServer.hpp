#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace slatewick::testsupport {

// An Xvfb of the test's own, on a display number the server picks (-displayfd), stopped by its
// pid when the object goes. The install step provides Xvfb, so a server that does not come up
// is an error, never a reason to skip.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("Xvfb: no pipe for its display number");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string program = "Xvfb";
        // -noreset: without it the server resets when its last client leaves.
        const char* const argv[] = {program.c_str(), "-displayfd", "3", "-noreset",     "-nolisten",
                                    "tcp",           "-screen",    "0", screen.c_str(), nullptr};
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                         environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes its display number and a newline once it accepts connections.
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
        if (number.empty()) {
            kill();
            throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
        }
        display_ = ":" + number;
    }
    ~XvfbServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& display() const { return display_; }

    // Ends the server at once, as a crash would: its clients see the connection fail.
    void kill() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace slatewick::testsupport
