#include "platform/events/x11/XTestKeyPoster.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/events/x11/KeySymTable.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

namespace slatewick::platform::events::x11 {
namespace {

constexpr std::uint32_t controlL = 0xffe3;
constexpr std::uint32_t altL = 0xffe9;
constexpr std::uint32_t shiftL = 0xffe1;
// Enough spare keys that a client still reading an earlier character's mapping does not see
// it replaced under it.
constexpr std::size_t maxSpareKeys = 16;

// Code points of UTF-8 text; a broken sequence reads as U+FFFD.
template <typename F> void forEachCodePoint(std::string_view s, F&& f) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t length = b < 0x80         ? 1
                             : (b >> 5) == 6  ? 2
                             : (b >> 4) == 14 ? 3
                             : (b >> 3) == 30 ? 4
                                              : 0;
        char32_t cp = length == 1   ? b
                      : length == 2 ? (b & 0x1f)
                      : length == 3 ? (b & 0x0f)
                                    : (b & 0x07);
        bool valid = length != 0 && i + length <= s.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            valid = (c >> 6) == 2;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (!valid) {
            f(U'\uFFFD');
            ++i;
            continue;
        }
        f(cp);
        i += length;
    }
}

const Log& log() {
    static const NeverDestroyed<Log> instance("com.tallowfen.slatewicknova.mac", "Input");
    return *instance;
}

} // namespace

XTestKeyPoster::XTestKeyPoster(std::shared_ptr<const XConnection> connection)
    : connection_(std::move(connection)) {
    loadKeymap();
}

XTestKeyPoster::~XTestKeyPoster() {
    syncModifiers({});
    finishTyping();
}

void XTestKeyPoster::loadKeymap() {
    auto* c = connection_->get();
    const auto* setup = xcb_get_setup(c);
    minKeycode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKeycode_, static_cast<std::uint8_t>(count)), nullptr);
    keysyms_.clear();
    spare_.clear();
    keysymsPerKeycode_ = 0;
    if (reply != nullptr) {
        keysymsPerKeycode_ = reply->keysyms_per_keycode;
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
    }
    for (int k = 0; k < count && keysymsPerKeycode_ > 0 && spare_.size() < maxSpareKeys; ++k) {
        const auto* row = keysyms_.data() + static_cast<std::size_t>(k) * keysymsPerKeycode_;
        if (std::all_of(row, row + keysymsPerKeycode_, [](std::uint32_t s) { return s == 0; })) {
            spare_.push_back(static_cast<std::uint8_t>(minKeycode_ + k));
        }
    }
    controlKey_ = keycodeFor(controlL);
    altKey_ = keycodeFor(altL);
    shiftKey_ = keycodeFor(shiftL);
}

std::uint8_t XTestKeyPoster::keycodeFor(std::uint32_t keysym) const {
    if (keysym == 0 || keysymsPerKeycode_ == 0) {
        return 0;
    }
    // The first column of each key wins over shifted ones, so '=' is the key, not Shift+'+'.
    const std::size_t keys = keysyms_.size() / keysymsPerKeycode_;
    for (std::size_t column = 0; column < keysymsPerKeycode_; ++column) {
        for (std::size_t k = 0; k < keys; ++k) {
            if (keysyms_[k * keysymsPerKeycode_ + column] == keysym) {
                return static_cast<std::uint8_t>(minKeycode_ + k);
            }
        }
    }
    return 0;
}

void XTestKeyPoster::syncModifiers(KeyModifiers wanted) {
    const auto sync = [&](bool& have, bool want, std::uint8_t keycode) {
        if (have != want && keycode != 0) {
            connection_->key(keycode, want);
        }
        have = want;
    };
    sync(held_.control, wanted.control, controlKey_);
    sync(held_.alt, wanted.alt, altKey_);
    sync(held_.shift, wanted.shift, shiftKey_);
}

bool XTestKeyPoster::postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) {
    const std::uint8_t keycode = keycodeFor(keysymForMacKeyCode(macKeyCode));
    if (keycode == 0) {
        return false;
    }
    syncModifiers(modifiers);
    connection_->key(keycode, down);
    connection_->flush();
    return true;
}

void XTestKeyPoster::holdModifiers(KeyModifiers modifiers) {
    syncModifiers(modifiers);
    connection_->flush();
}

void XTestKeyPoster::typeCodePoint(char32_t codePoint) {
    if (spare_.empty()) {
        log().debug("no spare key to type U+{:04X}", static_cast<std::uint32_t>(codePoint));
        return;
    }
    const std::uint8_t keycode = spare_[nextSpare_];
    nextSpare_ = (nextSpare_ + 1) % spare_.size();
    // Both columns, so a Shift held by the user does not pick another symbol.
    const std::uint32_t syms[2] = {keysymForCodePoint(codePoint), keysymForCodePoint(codePoint)};
    xcb_change_keyboard_mapping(connection_->get(), 1, keycode, 2, syms);
    if (std::find(borrowed_.begin(), borrowed_.end(), keycode) == borrowed_.end()) {
        borrowed_.push_back(keycode);
    }
    connection_->key(keycode, true);
    connection_->key(keycode, false);
}

void XTestKeyPoster::typeCharacter(std::string_view utf8) {
    syncModifiers({});
    forEachCodePoint(utf8, [&](char32_t cp) { typeCodePoint(cp); });
    connection_->flush();
}

void XTestKeyPoster::finishTyping() {
    if (borrowed_.empty()) {
        return;
    }
    // Let the clients read the keys before their symbols go.
    connection_->sync();
    const std::uint32_t none[2] = {0, 0};
    for (const auto keycode : borrowed_) {
        xcb_change_keyboard_mapping(connection_->get(), 1, keycode, 2, none);
    }
    borrowed_.clear();
    connection_->sync();
}

void XTestKeyPoster::clicks(std::int32_t& remainder, std::int32_t delta, std::uint8_t positive,
                            std::uint8_t negative) {
    remainder += delta;
    const std::int32_t whole = remainder / pixelsPerWheelClick;
    remainder -= whole * pixelsPerWheelClick;
    for (std::int32_t i = 0; i < std::abs(whole); ++i) {
        const std::uint8_t button = whole > 0 ? positive : negative;
        connection_->button(button, true);
        connection_->button(button, false);
    }
}

void XTestKeyPoster::scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) {
    syncModifiers(modifiers);
    // Buttons 4/5 scroll up/down, 6/7 left/right.
    clicks(remainderY_, deltaY, 4, 5);
    clicks(remainderX_, deltaX, 6, 7);
    connection_->flush();
}

} // namespace slatewick::platform::events::x11
