#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

extern char** environ;

namespace slatewick::testsupport {

// A real Xorg with the dummy video driver (16 outputs, DUMMY0 shown at 1920x1080, a screen that
// can grow to 8192x4096) on a display number it picks, stopped by its pid. It needs root.
class XorgDummyServer {
public:
    static bool canRun() { return ::geteuid() == 0; }

    XorgDummyServer() {
        char pattern[] = "/tmp/slatewick-xorg-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("Xorg: no temporary folder");
        }
        folder_ = pattern;
        const std::string config = folder_ + "/xorg.conf";
        std::ofstream(config) << kConfig;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("Xorg: no pipe for its display number");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string program = "Xorg";
        const std::string log = folder_ + "/xorg.log";
        const char* const argv[] = {
            program.c_str(), "-config", config.c_str(), "-logfile",  log.c_str(),
            "-displayfd",    "3",       "-noreset",     "-nolisten", "tcp",
            nullptr};
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                         environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (pid_ > 0 && ::poll(&pfd, 1, 30000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("Xorg with the dummy driver did not start (log in " + log +
                                     ")");
        }
        display_ = ":" + number;
    }
    ~XorgDummyServer() {
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    const std::string& display() const { return display_; }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    static constexpr const char* kConfig = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "AllowEmptyInput" "true"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy0"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "Mon0"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
EndSection
Section "Screen"
    Identifier "screen0"
    Device "dummy0"
    Monitor "Mon0"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 8192 4096
        Modes "1920x1080"
    EndSubSection
EndSection
Section "ServerLayout"
    Identifier "layout0"
    Screen "screen0"
EndSection
)";

    pid_t pid_ = -1;
    std::string folder_;
    std::string display_;
};

} // namespace slatewick::testsupport
