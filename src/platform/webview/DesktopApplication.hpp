#pragma once

#include <functional>
#include <memory>
#include <string>

namespace slatewick::platform::webview {

// The GTK application: one instance per user session under its application id. The first
// start launches; a later start only asks the running instance to come forward and returns.
class DesktopApplication {
public:
    struct Handlers {
        // Once, in the first instance, after GTK is ready.
        std::function<void()> launch;
        // Every later start of the program.
        std::function<void()> reopen;
        // The X display went away under the program, which ends the desktop session. Runs on
        // the main thread in place of the toolkit's own exit and must not touch a window or the
        // display; the program then ends with status 0 as soon as it returns.
        std::function<void()> displayLost;
    };

    explicit DesktopApplication(const std::string& applicationID);
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // Runs the main loop until quit; answers the process's exit status.
    int run(int argc, char** argv, Handlers handlers);
    // Ends run(); `status` becomes its answer.
    void quit(int status = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether a display server is there to show windows on: an X display or a Wayland one.
bool hasGraphicalSession();

// Whether the desktop tells a window where it is (X11), so that a window's position can be
// read back and kept; on Wayland it never does. Needs GTK to be initialised.
bool windowPositionsAreKnown();

} // namespace slatewick::platform::webview
