#pragma once

#include "platform/events/CGEventPosting.hpp"
#include "platform/events/KeyEventPosting.hpp"
#include "platform/events/gnome/LayoutKeymap.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
// a word): it is counted, logged and handed to the untyped handler.
class GnomeKeyPoster final : public KeyEventPosting {
public:
    using UntypedHandler = std::function<void(const std::string& character)>;

    GnomeKeyPoster(std::shared_ptr<RemoteDesktopInput> input, LayoutKeymap layout,
                   UntypedHandler onUntyped = {});

    bool postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) override;
    void holdModifiers(KeyModifiers modifiers) override;
    void typeCharacter(std::string_view utf8) override;
    void finishTyping() override {}
    void scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) override;

    // Characters typeCharacter could not type since this poster was made.
    std::uint64_t untypedCount() const { return untyped_.load(); }

private:
    std::shared_ptr<RemoteDesktopInput> input_;
    LayoutKeymap layout_;
    UntypedHandler onUntyped_;
    KeyModifiers held_;
    std::atomic<std::uint64_t> untyped_{0};
};

} // namespace slatewick::platform::events::gnome
