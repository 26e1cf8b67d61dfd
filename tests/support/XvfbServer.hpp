#pragma once

#include "support/DisplayServerProcess.hpp"

#include <stdexcept>
#include <string>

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

    // Ends the server at once, as a crash would: its clients see the connection fail.
    void kill() { process_.stop(SIGKILL); }

private:
    DisplayServerProcess process_;
    std::string display_;
};

} // namespace slatewick::testsupport
