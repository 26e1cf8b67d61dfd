#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace slatewick::platform::display {

// Where a virtual display sits on the desktop, in its coordinates (pixels of the root window on
// X11, logical pixels on a scaled desktop).
struct VirtualDisplayRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const VirtualDisplayRect&, const VirtualDisplayRect&) = default;
};

// A display mode's size in pixels.
struct VirtualDisplaySize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const VirtualDisplaySize&, const VirtualDisplaySize&) = default;
};

// The window system refused to make the display.
class VirtualDisplayCreationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One live virtual display. Destroying it removes the display and undoes what creating it
// changed; no termination callback runs after the destructor returns.
class VirtualDisplay {
public:
    virtual ~VirtualDisplay() = default;
    // The id the display list reports for this display; never 0.
    virtual std::uint32_t displayID() const = 0;
    virtual VirtualDisplayRect rect() const = 0;
    // The display's size in its own pixels: twice rect()'s on a monitor at scale 2.
    virtual std::int64_t pixelWidth() const { return rect().width; }
    virtual std::int64_t pixelHeight() const { return rect().height; }
};

class VirtualDisplayBackend {
public:
    // Called at most once, on a thread of the backend, when something other than us ends the
    // display (another client removes it, the screen shrinks under it, the server goes away).
    using TerminationHandler = std::function<void()>;

    virtual ~VirtualDisplayBackend() = default;
    // The modes, in order, that displays made from now on offer besides the one they show; a
    // window system without a list of modes per display ignores them.
    virtual void offerModes(std::vector<VirtualDisplaySize> modes) { (void)modes; }
    // Throws VirtualDisplayCreationError.
    virtual std::unique_ptr<VirtualDisplay> create(std::int64_t width, std::int64_t height,
                                                   double refreshHz,
                                                   TerminationHandler onTerminated) = 0;
};

// The backend for the window system of this session, or nullptr when there is none. An empty
// name means $DISPLAY.
std::unique_ptr<VirtualDisplayBackend>
makeVirtualDisplayBackend(const std::string& displayName = {});

} // namespace slatewick::platform::display
