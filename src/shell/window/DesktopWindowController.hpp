#pragma once

#include "platform/DefaultsStore.hpp"
#include "platform/webview/WebWindow.hpp"
#include "shell/window/DraggableDesktopWebView.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::shell {

// Owns the single main window, whose whole content is the page. It restores and keeps the
// window's frame in the user's defaults, shows and hides the window (closing only hides it:
// the program lives on in the tray), and tells the page bridge whether the window can be seen,
// so live telemetry flows only while somebody can look at it. Main thread only.
class DesktopWindowController {
public:
    static constexpr const char* frameKey = "NSWindow Frame SlatewickNovaMainWindow";

    // What the controller tells the page bridge.
    struct BridgeHooks {
        std::function<void(bool visible)> setWindowVisible;
        // Whether the window is the one the user works in (the host is the active application).
        std::function<void(bool active)> setWindowActive;
        // A new page is coming: its telemetry request ends with the old one.
        std::function<void()> resetTelemetryRequest;
        std::function<void(std::string_view json)> scriptMessage;
        // Keys the recorder did not take, before the window's accelerators: true when handled.
        std::function<bool(const platform::webview::KeyPress&)> shortcut;
    };

    // `keepsFrame` false: the frame is still chosen from `defaults` but changes are not saved
    // there (a private defaults object).
    DesktopWindowController(platform::webview::WebWindow& window, platform::DefaultsStore& defaults,
                            bool keepsFrame, BridgeHooks hooks);
    ~DesktopWindowController();
    DesktopWindowController(const DesktopWindowController&) = delete;
    DesktopWindowController& operator=(const DesktopWindowController&) = delete;

    void presentWindow();
    void reportWindowVisibility();
    void restoreWindowFrame();
    // Writes the current frame to the defaults (when it keeps the frame and the window shows).
    void recordWindowFrame();

    DraggableDesktopWebView& webView() { return webView_; }
    platform::webview::WebWindow& window() { return window_; }

    // The frame stored in the defaults, when it is a usable rectangle.
    static std::optional<platform::webview::Rect> parseFrame(std::string_view text);
    static std::string formatFrame(const platform::webview::Rect& frame);

private:
    void stopKeyRecording();
    void resetForNewPage();
    void setVisible(bool visible);

    platform::webview::WebWindow& window_;
    platform::DefaultsStore& defaults_;
    const bool keepsFrame_;
    BridgeHooks hooks_;
    DraggableDesktopWebView webView_;
    std::optional<bool> reportedVisible_;
};

} // namespace slatewick::shell
