#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace slatewick::testsupport {

// An Xvfb of the test's own, on a display number the server picks (-displayfd), stopped by its
// pid when the object goes. The install step provides Xvfb, so a server that does not come up
// is an error, never a reason to skip.
class XvfbServer {
public:
    // -noreset: without it the server resets when its last client leaves.
    explicit XvfbServer(const std::string& screen = "1280x800x24")
        : XvfbServer("Xvfb", {"-noreset", "-nolisten", "tcp", "-screen", "0", screen}) {}

    // Another X server program started the same way (it must accept -displayfd), such as Xorg
    // with the dummy driver and a configuration of the test's own.
    XvfbServer(const std::string& program, std::vector<std::string> arguments) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error(program + ": no pipe for its display number");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> words{program, "-displayfd", "3"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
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
            throw std::runtime_error(program + " did not start (is its package installed?)");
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

    // Shrinks the screen through an added mode, as xrandr does, so that RandR can grow it again
    // up to the size the server was started with (Xvfb never grows past that framebuffer).
    void shrinkThroughAddedMode(int width, int height) {
        const std::string mode =
            "slatewick-" + std::to_string(width) + "x" + std::to_string(height);
        const std::string w = std::to_string(width);
        const std::string h = std::to_string(height);
        const std::string fb = w + "x" + h;
        xrandr({"--newmode", mode, "100", w, w, w, w, h, h, h, h});
        xrandr({"--addmode", "screen", mode});
        xrandr({"--output", "screen", "--mode", mode, "--fb", fb});
    }

    // Runs xrandr against this server; throws when it fails.
    void xrandr(std::vector<std::string> args) const {
        args.insert(args.begin(), {"xrandr", "-display", display_});
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t child = -1;
        int status = 0;
        if (posix_spawnp(&child, "xrandr", nullptr, nullptr, argv.data(), environ) != 0 ||
            ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            throw std::runtime_error("xrandr " + args.at(3) + " failed");
        }
    }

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
