#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace slatewick::testsupport {

// An X server started with "-displayfd 3" appended to its arguments: it writes its display
// number there once it accepts connections.
struct DisplayServerProcess {
    pid_t pid = -1;
    // ":N", or empty when the server did not come up within the time limit (pid still set
    // when it was started: stop it).
    std::string display;

    static DisplayServerProcess start(std::vector<std::string> args, int timeoutMs) {
        DisplayServerProcess process;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return process;
        }
        args.insert(args.end(), {"-displayfd", "3"});
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&process.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            process.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (process.pid > 0 && ::poll(&pfd, 1, timeoutMs) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            process.display = ":" + number;
        }
        return process;
    }

    // Sends the signal and waits for the process.
    void stop(int signal = SIGTERM) {
        if (pid > 0) {
            ::kill(pid, signal);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

} // namespace slatewick::testsupport
