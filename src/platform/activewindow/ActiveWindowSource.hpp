#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace slatewick::platform {

// The desktop's active window: which application owns it and what its title says. The
// application id stands where other systems have a bundle identifier: the toolkit's
// application id, else the id of the desktop file that claims the window class, else the
// window class itself.
class ActiveWindowSource {
public:
    struct Window {
        std::optional<std::int32_t> pid;
        std::string applicationID;
        // The desktop file's name of the application, else the window class.
        std::string applicationName;
        // The class part of WM_CLASS (the instance part when there is no class).
        std::string wmClass;
        std::optional<std::string> title;

        friend bool operator==(const Window&, const Window&) = default;
    };

    enum class Change {
        // Another window became active (or none is).
        activeWindow,
        // The active window's title changed.
        title,
    };
    using ChangeHandler = std::function<void(Change)>;

    virtual ~ActiveWindowSource() = default;

    // Main thread. Nothing when no window is active or the display is gone.
    virtual std::optional<Window> activeWindow() = 0;
    // Main thread. Changes are reported on the main executor from start until stop; the
    // handler is never called after stop returned or the source was destroyed.
    virtual void start(ChangeHandler handler) = 0;
    virtual void stop() = 0;
};

} // namespace slatewick::platform
