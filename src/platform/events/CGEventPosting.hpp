#pragma once

#include <cstdint>

namespace slatewick::platform::events {

// What one tablet or mouse event says; the tablet injector fills it, a backend turns it into
// whatever the desktop takes. Points are desktop pixels (root window coordinates).
struct PointerEvent {
    enum class Type : std::uint8_t {
        leftMouseDown,
        leftMouseDragged,
        leftMouseUp,
        // Hover: the pen moves above the glass.
        mouseMoved,
        // The pen comes into range (`entering`) or leaves it.
        proximity,
    };
    // A finger is a plain mouse; everything else is the pen (the eraser end too).
    enum class Source : std::uint8_t { pen, finger };

    Type type = Type::mouseMoved;
    Source source = Source::pen;
    double x = 0;
    double y = 0;
    // 0 … 1 after the pressure curve.
    double pressure = 0;
    // Components of the pen's lean, each -1 … 1 (0, 0 is upright).
    double tiltX = 0;
    double tiltY = 0;
    // Barrel rotation, degrees in [0, 360).
    double rotationDegrees = 0;
    bool entering = false;
    // macOS event flags the iPad holds (command 0x100000 …); informational on this desktop,
    // where held modifiers are real key presses of the keyboard poster.
    std::uint64_t flags = 0;
    std::uint16_t eventNumber = 0;
    std::uint32_t deviceID = 0;
};

// Where the tablet injector's events go.
class CGEventPosting {
public:
    virtual ~CGEventPosting() = default;
    virtual void post(const PointerEvent& event) = 0;
    // Moves the cursor to a desktop point.
    virtual void warp(double x, double y) = 0;
};

} // namespace slatewick::platform::events
