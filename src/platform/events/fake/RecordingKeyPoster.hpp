#pragma once

#include "platform/events/KeyEventPosting.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace slatewick::platform::events {

// Keeps what it was asked to post, in order, as one list of calls.
class RecordingKeyPoster final : public KeyEventPosting {
public:
    struct Call {
        enum class Kind { key, hold, text, finish, scroll } kind;
        std::uint16_t keyCode = 0;
        bool down = false;
        KeyModifiers modifiers;
        std::string text;
        std::int32_t deltaX = 0;
        std::int32_t deltaY = 0;
    };

    std::vector<Call> calls;
    // Codes above this post nothing, as on a desktop without the key.
    std::uint16_t highestKnownKey = 126;

    bool postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) override {
        if (macKeyCode > highestKnownKey) {
            return false;
        }
        calls.push_back({Call::Kind::key, macKeyCode, down, modifiers, {}, 0, 0});
        return true;
    }
    void holdModifiers(KeyModifiers modifiers) override {
        calls.push_back({Call::Kind::hold, 0, false, modifiers, {}, 0, 0});
    }
    void typeCharacter(std::string_view utf8) override {
        calls.push_back({Call::Kind::text, 0, false, {}, std::string(utf8), 0, 0});
    }
    void finishTyping() override { calls.push_back({Call::Kind::finish, 0, false, {}, {}, 0, 0}); }
    void scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) override {
        calls.push_back({Call::Kind::scroll, 0, false, modifiers, {}, deltaX, deltaY});
    }
};

} // namespace slatewick::platform::events
