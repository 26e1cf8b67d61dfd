#pragma once

#include "platform/events/CGEventPosting.hpp"
#include "platform/events/KeyEventPosting.hpp"
#include "platform/events/UntypedCharacters.hpp"
#include "platform/events/gnome/LayoutKeymap.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace slatewick::platform::events::gnome {

class RemoteDesktopInput;

// The pen without pressure and the finger, both as the left mouse button, through the
// compositor's remote-desktop pointer.
class GnomePointerPoster final : public CGEventPosting {
public:
    explicit GnomePointerPoster(std::shared_ptr<RemoteDesktopInput> input);

    void post(const PointerEvent& event) override;
    void warp(double x, double y) override;

private:
    std::shared_ptr<RemoteDesktopInput> input_;
};

// Keys by their place through the compositor's remote-desktop keyboard, text by key symbol. A
// character the desktop's layout cannot type is not sent (the compositor would drop it without
// a word), nor any part of it (half a character is a different one): it is counted, handed to
// the untyped handler, and the characters of a stretch of typing are logged together, with
// their code points, when it finishes. Typing goes at the compositor's pace: each character
// returns once its keys have been sent, so typing that its caller stops leaves nothing queued
// behind it. Like the injector above it, not thread-safe.
class GnomeKeyPoster final : public KeyEventPosting {
public:
    using UntypedHandler = std::function<void(const std::string& character)>;

    GnomeKeyPoster(std::shared_ptr<RemoteDesktopInput> input, LayoutKeymap layout,
                   UntypedHandler onUntyped = {});

    bool postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) override;
    void holdModifiers(KeyModifiers modifiers) override;
    void typeCharacter(std::string_view utf8) override;
    void finishTyping() override;
    void scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) override;

    // Characters typeCharacter could not type since this poster was made.
    std::uint64_t untypedCount() const { return untyped_.total(); }
    // The longest a character waits for its keys to go out; a compositor that takes longer is
    // not waited for any further.
    static constexpr std::chrono::milliseconds typingPatience{2000};

private:
    std::shared_ptr<RemoteDesktopInput> input_;
    LayoutKeymap layout_;
    UntypedHandler onUntyped_;
    KeyModifiers held_;
    UntypedCharacters untyped_;
};

} // namespace slatewick::platform::events::gnome
