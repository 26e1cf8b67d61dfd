#pragma once

#include "platform/events/KeyEventPosting.hpp"
#include "platform/events/x11/XConnection.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace slatewick::platform::events::x11 {

// Keys, text and wheel clicks through XTest. Text goes through spare keycodes (ones the
// keyboard map leaves empty) mapped for a moment to each character's keysym, so any
// character types whatever the layout has; finishTyping empties them again. Not thread-safe:
// the keyboard injector serialises its calls.
class XTestKeyPoster final : public KeyEventPosting {
public:
    // Pixels of fine scrolling worth one wheel click.
    static constexpr std::int32_t pixelsPerWheelClick = 40;

    explicit XTestKeyPoster(std::shared_ptr<const XConnection> connection);
    ~XTestKeyPoster() override;
    XTestKeyPoster(const XTestKeyPoster&) = delete;
    XTestKeyPoster& operator=(const XTestKeyPoster&) = delete;

    bool postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) override;
    void holdModifiers(KeyModifiers modifiers) override;
    void typeCharacter(std::string_view utf8) override;
    void finishTyping() override;
    void scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) override;

private:
    void loadKeymap();
    // 0 when the map has no key for the keysym.
    std::uint8_t keycodeFor(std::uint32_t keysym) const;
    void syncModifiers(KeyModifiers wanted);
    void typeCodePoint(char32_t codePoint);
    void clicks(std::int32_t& remainder, std::int32_t delta, std::uint8_t positive,
                std::uint8_t negative);

    std::shared_ptr<const XConnection> connection_;
    std::uint8_t minKeycode_ = 8;
    std::uint8_t keysymsPerKeycode_ = 0;
    std::vector<std::uint32_t> keysyms_;
    std::vector<std::uint8_t> spare_;
    std::size_t nextSpare_ = 0;
    // Spare keycodes mapped since the last finishTyping.
    std::vector<std::uint8_t> borrowed_;
    std::uint8_t controlKey_ = 0;
    std::uint8_t altKey_ = 0;
    std::uint8_t shiftKey_ = 0;
    KeyModifiers held_;
    std::int32_t remainderX_ = 0;
    std::int32_t remainderY_ = 0;
};

} // namespace slatewick::platform::events::x11
