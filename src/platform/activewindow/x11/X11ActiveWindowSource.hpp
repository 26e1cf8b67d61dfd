#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/activewindow/ActiveWindowSource.hpp"
#include "platform/activewindow/DesktopEntryIndex.hpp"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace slatewick::platform {

// The active window of an X11 display through EWMH: the window manager publishes
// _NET_ACTIVE_WINDOW on the root window; the window itself carries _NET_WM_PID,
// _GTK_APPLICATION_ID, WM_CLASS and _NET_WM_NAME. Two connections: one read on the main
// thread, one whose events (property changes of the root and of the active window) a thread
// of its own waits for and hands to the main executor.
class X11ActiveWindowSource final : public ActiveWindowSource {
public:
    // Nothing when the display cannot be opened. An empty name means $DISPLAY.
    static std::unique_ptr<X11ActiveWindowSource>
    open(MainExecutor& executor, const std::string& displayName = {},
         DesktopEntryIndex desktopEntries = DesktopEntryIndex());
    ~X11ActiveWindowSource() override;

    std::optional<Window> activeWindow() override;
    // Main thread. The same description of any window.
    std::optional<Window> describeWindow(std::uint32_t window);
    // Main thread. The windows the window manager manages (_NET_CLIENT_LIST), oldest first.
    std::vector<std::uint32_t> clientWindows();
    // Main thread. A normal window that is meant for the task bar.
    bool isRegularWindow(std::uint32_t window);
    void start(ChangeHandler handler) override;
    void stop() override;

    struct Connection;

private:
    struct Relay;
    X11ActiveWindowSource(MainExecutor& executor, std::string displayName,
                          std::unique_ptr<Connection> query, DesktopEntryIndex desktopEntries);
    void watch(std::unique_ptr<Connection> events, int wakeFD, std::uint32_t active,
               std::weak_ptr<Relay> relay) const;

    MainExecutor& executor_;
    const std::string displayName_;
    std::unique_ptr<Connection> query_;
    DesktopEntryIndex desktopEntries_;
    std::shared_ptr<Relay> relay_;
    int wakeFD_ = -1;
    std::thread watcher_;
};

} // namespace slatewick::platform
