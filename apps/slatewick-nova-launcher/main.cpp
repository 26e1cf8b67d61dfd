// The stable program path that autostart entries and menus start. It runs the version that
// `current` names; when that version is new (still pending) and ends without reporting a good
// start, it switches back to the previous version and starts that one instead.

#include "platform/update/InstallationLayout.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

using slatewick::platform::update::InstallationLayout;

volatile sig_atomic_t child = 0;

extern "C" void forward(int signal) {
    if (child > 0) {
        ::kill(child, signal);
    }
}

std::vector<char*> argumentsFor(const std::string& program, int argc, char** argv) {
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    return arguments;
}

[[noreturn]] void replaceWith(const std::string& program, int argc, char** argv) {
    auto arguments = argumentsFor(program, argc, argv);
    ::execv(program.c_str(), arguments.data());
    std::perror(program.c_str());
    std::_Exit(127);
}

bool onTrial(const InstallationLayout& layout) {
    const auto pending = layout.pendingVersion();
    return pending && pending == layout.currentVersion();
}

} // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::perror("slatewick-nova: /proc/self/exe");
        return 127;
    }
    InstallationLayout layout(self.parent_path());
    const std::string program = layout.currentProgram().string();
    if (!onTrial(layout)) {
        replaceWith(program, argc, argv);
    }

    struct sigaction action {};
    action.sa_handler = forward;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    auto arguments = argumentsFor(program, argc, argv);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0) {
        pid = -1;
    }
    int status = 0;
    if (pid > 0) {
        child = pid;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        child = 0;
    }
    // Still pending: the new version never said it started well.
    if (onTrial(layout) && layout.rollBack()) {
        std::fprintf(stderr, "slatewick-nova: the new version did not start; back to %s\n",
                     layout.currentVersion().value_or("?").c_str());
        replaceWith(layout.currentProgram().string(), argc, argv);
    }
    if (pid <= 0) {
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
