#pragma once

#include "support/DisplayServerProcess.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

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
        const std::string log = folder_ + "/xorg.log";
        process_ = DisplayServerProcess::start(
            {"Xorg", "-config", config, "-logfile", log, "-noreset", "-nolisten", "tcp"}, 30000);
        if (process_.display.empty()) {
            process_.stop();
            throw std::runtime_error("Xorg with the dummy driver did not start (log in " + log +
                                     ")");
        }
        display_ = process_.display;
    }
    ~XorgDummyServer() {
        process_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    XorgDummyServer(const XorgDummyServer&) = delete;
    XorgDummyServer& operator=(const XorgDummyServer&) = delete;

    const std::string& display() const { return display_; }

private:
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

    DisplayServerProcess process_;
    std::string folder_;
    std::string display_;
};

} // namespace slatewick::testsupport
