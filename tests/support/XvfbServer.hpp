#pragma once

#include "support/DisplayServerProcess.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace slatewick::testsupport {

// An Xvfb of the test's own, on a display number the server picks (-displayfd), stopped by its
// pid when the object goes. The install step provides Xvfb, so a server that does not come up
// is an error, never a reason to skip.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1280x800x24") {
        // -noreset: without it the server resets when its last client leaves.
        process_ = DisplayServerProcess::start(
            {"Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", screen}, 20000);
        if (process_.display.empty()) {
            kill();
            throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
        }
        display_ = process_.display;
    }
    ~XvfbServer() { process_.stop(); }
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
    void kill() { process_.stop(SIGKILL); }

private:
    DisplayServerProcess process_;
    std::string display_;
};

} // namespace slatewick::testsupport
