#pragma once

#include "core/ModifierMask.hpp"
#include "platform/events/KeyEventPosting.hpp"
#include "protocol/CanvasGesturePacket.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace slatewick::input {

// Posts the keys, text and canvas gestures the iPad sends. Several sources on the iPad can
// hold the same modifier or key, so holds are counted: a key goes up when its last holder lets
// go. Held modifiers are held down as real modifier keys, which the desktop then puts on every
// event, pen events included. Called from the main thread and from the coordinator's keyboard
// stream; one lock serialises them. Virtual so that the coordinator's tests can record instead.
class KeyboardEventInjector {
public:
    static constexpr std::uint16_t noKey = 0xFFFF;
    static constexpr std::size_t maxTextBytes = 0x40000;
    static constexpr int maxZoomTapsPerPacket = 8;

    explicit KeyboardEventInjector(platform::events::KeyEventPosting& poster);
    virtual ~KeyboardEventInjector() = default;
    KeyboardEventInjector(const KeyboardEventInjector&) = delete;
    KeyboardEventInjector& operator=(const KeyboardEventInjector&) = delete;

    // macOS event flags of a mask (command 0x100000, shift 0x20000, option 0x80000, control
    // 0x40000); space and other bits give none.
    static std::uint64_t cgEventFlags(core::ModifierMask mask);

    // The modifiers currently held down on behalf of the iPad.
    virtual core::ModifierMask activeHeldModifiers() const;
    std::set<std::uint16_t> activeHeldKeyCodes() const;
    std::uint64_t heldModifierFlags() const { return cgEventFlags(activeHeldModifiers()); }
    double zoomStepThreshold() const;
    void setZoomStepThreshold(double threshold);

    // Key-up for every key held for the iPad; every hold count goes back to zero.
    virtual void releaseAllKeys();
    // At the end of a session: gives back what typing borrowed from the keyboard map.
    void returnBorrowedKeys();
    // `phase` is the raw key phase of the packet; the injector ignores a value it does not know.
    virtual void handleShortcutCommand(std::uint16_t keyCode, core::ModifierMask modifiers,
                                       std::uint8_t phase);
    virtual void handleCanvasGesture(const protocol::CanvasGesturePacket& gesture);
    // Types the text slice by slice (at most 16 characters or about 2 ms a slice), stopping at
    // the first slice for which shouldContinue is false. shouldContinue is asked under the
    // injector's hold, so whoever takes the hold after changing its answer knows that no slice
    // it would refuse is still being typed.
    virtual void typeText(std::string_view text, const std::function<bool()>& shouldContinue);

    // Keeps every other caller out until it is let go; the holder may still call the injector.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> hold() const {
        return std::unique_lock(mutex_);
    }

private:
    void releaseAllLocked();
    void holdCountChange(std::uint16_t keyCode, core::ModifierMask modifiers, int delta);
    void tapLocked(std::uint16_t keyCode, core::ModifierMask modifiers);
    void tapKeyWithoutModifiers(std::uint16_t keyCode);
    void typeCharacter(std::string_view cluster);

    platform::events::KeyEventPosting& poster_;
    mutable std::recursive_mutex mutex_;
    core::ModifierMask activeHeldModifiers_;
    std::set<std::uint16_t> activeHeldKeyCodes_;
    std::map<std::uint32_t, std::int64_t> modifierOwners_;
    std::map<std::uint16_t, std::int64_t> keyOwners_;
    double accumulatedZoomLogDelta_ = 0;
    double zoomStepThreshold_ = 0.08;
};

} // namespace slatewick::input
