#pragma once

#include "platform/MenuEntry.hpp"
#include "platform/webview/SchemeResponse.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::platform::webview {

// Rectangles in the screen's coordinates (origin top left, y down), or in the web view's own.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool contains(double px, double py) const {
        return px >= x && px <= x + width && py >= y && py <= y + height;
    }
    bool intersects(const Rect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A key press as the window receives it, before any accelerator or the page sees it.
struct KeyPress {
    // The keysym of the key without modifiers (its first level), lower case for letters.
    std::uint32_t keysym = 0;
    bool control = false;
    bool shift = false;
    bool alt = false;
    // Shift, Control, Alt and the like pressed on their own.
    bool isModifierKey = false;
    // What the key types without modifiers; empty when it types nothing.
    std::string text;
};

// A mouse button press on the web view, in the view's own coordinates.
struct ButtonPress {
    int button = 1;
    int clickCount = 1;
    double x = 0;
    double y = 0;
};

// The page's side of the main window: the web view.
class WebPage {
public:
    virtual ~WebPage() = default;
    virtual void load(const std::string& uri) = 0;
    virtual void reload() = 0;
    // The result and any script error are ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    virtual std::string currentURI() const = 0;
    // The web view's size (origin 0, 0).
    virtual Rect viewBounds() const = 0;
};

// The window around it. Main thread only.
class WebWindow : public WebPage {
public:
    struct Handlers {
        // The user closed the window; it is never destroyed by that.
        std::function<void()> closeRequested;
        // Mapped, iconified, full screen or keyboard focus changed.
        std::function<void()> stateChanged;
        // Moved or resized.
        std::function<void()> geometryChanged;
        std::function<void()> navigationStarted;
        std::function<void()> webProcessTerminated;
        // The JSON text the page posted to its message handler.
        std::function<void(std::string_view)> scriptMessage;
        // Answer true to swallow the key; it then reaches neither accelerators nor the page.
        std::function<bool(const KeyPress&)> keyPress;
        // Answer true when the press was taken (a window drag); the page does not see it.
        std::function<bool(const ButtonPress&)> buttonPress;
        // Whether the page's context menu keeps an item of this identifier.
        std::function<bool(std::string_view identifier)> keepContextMenuItem;
    };

    struct WindowButtons {
        // The row of close, minimise and maximise buttons, at whichever end the desktop puts
        // them.
        Rect buttons;
        // The window's menu button, when shown.
        std::optional<Rect> menu;
    };

    // The tooltips of the window's buttons, in the program's language.
    struct ButtonTooltips {
        std::string close;
        std::string minimize;
        std::string maximize;
        std::string menu;
        friend bool operator==(const ButtonTooltips&, const ButtonTooltips&) = default;
    };

    virtual void setHandlers(Handlers handlers) = 0;
    // The window's own menu (its menu button).
    virtual void setMenu(MenuEntries entries, MenuActivated activated) = 0;
    virtual void setButtonTooltips(const ButtonTooltips& tooltips) = 0;

    // Deiconifies, shows, raises and focuses the window.
    virtual void present() = 0;
    virtual void hide() = 0;
    virtual bool isMapped() const = 0;
    virtual bool isIconified() const = 0;
    virtual bool isFullscreen() const = 0;
    virtual bool hasFocus() const = 0;
    virtual void toggleMaximized() = 0;
    virtual void beginMoveDrag(const ButtonPress& press) = 0;

    virtual Rect frame() const = 0;
    virtual void setFrame(const Rect& frame) = 0;
    // The work areas of the screens, the first one the primary.
    virtual std::vector<Rect> workAreas() const = 0;
    // The window buttons' row (and the menu button) in the web view's coordinates, when shown.
    virtual std::optional<WindowButtons> windowButtons() const = 0;
};

struct WebWindowOptions {
    std::string title;
    Rect contentRect{0, 0, 960, 680};
    double minimumWidth = 760;
    double minimumHeight = 520;
    // The page's own URL scheme and what answers it (none: a 404 error).
    std::string scheme;
    std::function<std::optional<SchemeResponse>(std::string_view uri)> schemeHandler;
    // The name under which the page posts its messages.
    std::string messageHandlerName;
    std::string applicationID;
};

// The GTK window with its WebKit view; needs an initialised GTK on the main thread.
std::unique_ptr<WebWindow> makeWebWindow(WebWindowOptions options);

} // namespace slatewick::platform::webview
