#pragma once

#include "input/KeyboardEventInjector.hpp"
#include "platform/events/fake/RecordingKeyPoster.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::input {

// Records keys and text instead of posting them. typeText types one character per slice and
// may be made to wait before each slice, so a test can hold a long text in the middle. Every
// call also goes into one ordered record, which may be read from any thread.
class RecordingKeyboardEventInjector final : public KeyboardEventInjector {
public:
    struct Shortcut {
        std::uint16_t keyCode;
        core::ModifierMask modifiers;
        std::uint8_t phase;
    };

    core::ModifierMask heldModifiers;
    int releaseCount = 0;
    std::vector<Shortcut> shortcuts;
    std::vector<protocol::CanvasGesturePacket> gestures;
    // Runs on the typing thread before each character.
    std::function<void()> beforeSlice;

    // The base posts nothing: every call it would post from is overridden.
    RecordingKeyboardEventInjector() : KeyboardEventInjector(unused_) {}

    core::ModifierMask activeHeldModifiers() const override { return heldModifiers; }
    void releaseAllKeys() override {
        const std::lock_guard lock(mutex_);
        ++releaseCount;
        sequence_ += "[release]";
    }
    void handleShortcutCommand(std::uint16_t keyCode, core::ModifierMask modifiers,
                               std::uint8_t phase) override {
        const std::lock_guard lock(mutex_);
        shortcuts.push_back({keyCode, modifiers, phase});
        sequence_ += "[key " + std::to_string(keyCode) + " phase " + std::to_string(phase) + "]";
    }
    void handleCanvasGesture(const protocol::CanvasGesturePacket& gesture) override {
        const std::lock_guard lock(mutex_);
        gestures.push_back(gesture);
        sequence_ += "[gesture " + std::to_string(gesture.kind) + "]";
    }
    void typeText(std::string_view text, const std::function<bool()>& shouldContinue) override {
        for (const char c : text) {
            if (beforeSlice) {
                beforeSlice();
            }
            // Asked under the hold, as the real injector does.
            const auto held = hold();
            if (!shouldContinue()) {
                return;
            }
            const std::lock_guard lock(mutex_);
            typed_.push_back(c);
            sequence_.push_back(c);
        }
    }

    std::string typed() const {
        const std::lock_guard lock(mutex_);
        return typed_;
    }
    // Typed characters as they are, every other call in brackets, in the order of the calls.
    std::string sequence() const {
        const std::lock_guard lock(mutex_);
        return sequence_;
    }
    int releases() const {
        const std::lock_guard lock(mutex_);
        return releaseCount;
    }

private:
    platform::events::RecordingKeyPoster unused_;
    mutable std::mutex mutex_;
    std::string typed_;
    std::string sequence_;
};

} // namespace slatewick::input
