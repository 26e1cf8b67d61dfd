#include "platform/events/gnome/GnomeEventPosters.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/events/gnome/EvdevKeyTable.hpp"
#include "platform/events/gnome/RemoteDesktopInput.hpp"

#include <fmt/format.h>

#include <vector>

namespace slatewick::platform::events::gnome {

namespace {

constexpr std::uint32_t buttonLeft = 0x110;
constexpr std::uint32_t keyLeftCtrl = 29;
constexpr std::uint32_t keyLeftAlt = 56;
constexpr std::uint32_t keyLeftShift = 42;

const Log& log() {
    static const NeverDestroyed<Log> instance("com.tallowfen.slatewicknova.mac", "Keyboard");
    return *instance;
}

// The code points of UTF-8 text; a malformed byte stands for U+FFFD.
std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xe  ? 3
                           : (lead >> 3) == 0x1e ? 4
                                                 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        char32_t cp = length == 1 ? lead : lead & (0x7f >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            valid = valid && (c & 0xc0) == 0x80;
            cp = (cp << 6) | (c & 0x3f);
        }
        out.push_back(valid ? cp : 0xfffd);
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return out;
}

} // namespace

GnomePointerPoster::GnomePointerPoster(std::shared_ptr<RemoteDesktopInput> input)
    : input_(std::move(input)) {}

void GnomePointerPoster::post(const PointerEvent& event) {
    using Type = PointerEvent::Type;
    switch (event.type) {
    case Type::mouseMoved:
    case Type::leftMouseDragged:
        input_->motion(event.x, event.y);
        break;
    case Type::leftMouseDown:
    case Type::leftMouseUp:
        input_->motion(event.x, event.y);
        input_->button(buttonLeft, event.type == Type::leftMouseDown);
        break;
    case Type::proximity:
        // The compositor's pointer has no notion of a pen in range.
        break;
    }
}

void GnomePointerPoster::warp(double x, double y) {
    input_->motion(x, y);
}

GnomeKeyPoster::GnomeKeyPoster(std::shared_ptr<RemoteDesktopInput> input, LayoutKeymap layout,
                               UntypedHandler onUntyped)
    : input_(std::move(input)), layout_(std::move(layout)), onUntyped_(std::move(onUntyped)) {}

bool GnomeKeyPoster::postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) {
    const std::uint32_t code = evdevKeyForMacKeyCode(macKeyCode);
    if (code == 0) {
        return false;
    }
    holdModifiers(modifiers);
    input_->key(code, down);
    return true;
}

void GnomeKeyPoster::holdModifiers(KeyModifiers modifiers) {
    const auto hold = [&](bool& held, bool wanted, std::uint32_t code) {
        if (held != wanted) {
            input_->key(code, wanted);
            held = wanted;
        }
    };
    hold(held_.control, modifiers.control, keyLeftCtrl);
    hold(held_.alt, modifiers.alt, keyLeftAlt);
    hold(held_.shift, modifiers.shift, keyLeftShift);
}

void GnomeKeyPoster::typeCharacter(std::string_view utf8) {
    holdModifiers({});
    const auto points = codePoints(utf8);
    std::vector<std::uint32_t> syms;
    syms.reserve(points.size());
    for (const char32_t cp : points) {
        const std::uint32_t sym = keysymForCodePoint(cp);
        if (sym == 0 || !layout_.types(sym)) {
            untyped_.add(points);
            if (onUntyped_) {
                onUntyped_(std::string(utf8));
            }
            return;
        }
        syms.push_back(sym);
    }
    for (const std::uint32_t sym : syms) {
        input_->keysym(sym, true);
        input_->keysym(sym, false);
    }
    // The caller types in short slices and asks between them whether to go on; keys queued far
    // ahead of the compositor would still be typed after it stopped.
    input_->waitUntilSent(typingPatience);
}

void GnomeKeyPoster::finishTyping() {
    // One line for the stretch: a text of many such characters must not flood the log.
    std::uint64_t count = 0;
    const auto named = untyped_.takeStretch(count);
    if (count == 0) {
        return;
    }
    log().error("Could not type {} character{}: the keyboard layout \"{}\" has no key for {} "
                "({} since start)",
                count, count == 1 ? "" : "s", layout_.name(), named, untyped_.total());
}

void GnomeKeyPoster::scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) {
    holdModifiers(modifiers);
    // The compositor scrolls down and right for positive deltas.
    input_->scroll(-static_cast<double>(deltaX), -static_cast<double>(deltaY));
}

} // namespace slatewick::platform::events::gnome
