#include "platform/events/x11/XTestKeyPoster.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/events/x11/KeySymTable.hpp"
#include "platform/events/x11/XcbXkb.hpp"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

namespace slatewick::platform::events::x11 {
namespace {

constexpr std::uint32_t controlL = 0xffe3;
constexpr std::uint32_t altL = 0xffe9;
constexpr std::uint32_t shiftL = 0xffe1;
constexpr std::uint32_t levelThreeShift = 0xfe03;
constexpr std::uint32_t returnSym = 0xff0d;
constexpr std::uint32_t tabSym = 0xff09;
constexpr std::uint32_t backSpaceSym = 0xff08;

// Code points of UTF-8 text; a broken sequence reads as U+FFFD.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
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
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

// Keysyms that stand for a character; function, keypad, modifier and dead keys (0xfe00 to
// 0xffff) do not, even where a client would turn one into text.
bool isCharacterKeysym(std::uint32_t sym) {
    return sym != 0 && (sym < 0xfe00 || sym > 0xffff);
}

// Code points a key cannot stand for as text: controls (the line breaks, tab and backspace
// have keys of their own) and surrogates.
bool typableAsText(char32_t cp) {
    return cp >= 0x20 && !(cp >= 0x7f && cp < 0xa0) && !(cp >= 0xd800 && cp < 0xe000) &&
           cp <= 0x10ffff;
}

const Log& log() {
    static const NeverDestroyed<Log> instance("com.tallowfen.slatewicknova.mac", "Input");
    return *instance;
}

// The first event code of the keyboard extension, 0 when the server lacks it.
std::uint8_t setUpKeyboardExtension(xcb_connection_t* c) {
    std::uint8_t firstEvent = 0;
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                    &firstEvent, nullptr) == 0) {
        return 0;
    }
    return firstEvent;
}

} // namespace

XTestKeyPoster::XTestKeyPoster(std::shared_ptr<const XConnection> connection,
                               std::chrono::milliseconds spareKeyRest)
    : connection_(std::move(connection)), spareKeyRest_(spareKeyRest) {
    auto* c = connection_->get();
    xkbEvent_ = setUpKeyboardExtension(c);
    if (xkbEvent_ != 0) {
        context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        deviceID_ = xkb_x11_get_core_keyboard_device_id(c);
    }
    if (context_ != nullptr && deviceID_ >= 0) {
        // Told of a new keyboard, of map changes and of group and lock changes (not of every
        // modifier press: those would pile up unread between texts).
        constexpr std::uint16_t mapParts =
            XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
            XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
            XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        constexpr std::uint16_t stateParts =
            XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
            XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        xcb_xkb_select_events_details_t details{};
        details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
        details.affectState = stateParts;
        details.stateDetails = stateParts;
        xcb_xkb_select_events_aux(c, static_cast<xcb_xkb_device_spec_t>(deviceID_),
                                  XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                      XCB_XKB_EVENT_TYPE_STATE_NOTIFY,
                                  0, 0, mapParts, mapParts, &details);
    } else {
        log().notice("The X server has no keyboard extension: all text goes through spare keys");
    }
    loadKeymap();
}

XTestKeyPoster::~XTestKeyPoster() {
    syncModifiers({});
    if (!borrowed_.empty() && xcb_connection_has_error(connection_->get()) == 0) {
        // A client may still be reading the last keys: give them their rest first.
        connection_->sync();
        Clock::time_point youngest{};
        for (const auto& [keycode, key] : borrowed_) {
            youngest = std::max(youngest, key.lastUsed);
        }
        std::this_thread::sleep_until(youngest + spareKeyRest_);
        while (!borrowed_.empty()) {
            restore(borrowed_.begin()->first);
        }
        connection_->sync();
    }
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void XTestKeyPoster::loadKeymap() {
    auto* c = connection_->get();
    const auto* setup = xcb_get_setup(c);
    minKeycode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKeycode_, static_cast<std::uint8_t>(count)), nullptr);
    coreKeysyms_.clear();
    keysymsPerKeycode_ = 0;
    if (reply != nullptr) {
        keysymsPerKeycode_ = reply->keysyms_per_keycode;
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
        coreKeysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        std::free(reply);
    }
    // Spare: empty keys, and the keys text borrowed that still hold what it put there.
    spare_.clear();
    isSpare_.reset();
    for (int k = 0; k < count && keysymsPerKeycode_ > 0; ++k) {
        const auto keycode = static_cast<std::uint8_t>(minKeycode_ + k);
        const auto* row = coreKeysyms_.data() + static_cast<std::size_t>(k) * keysymsPerKeycode_;
        const bool empty =
            std::all_of(row, row + keysymsPerKeycode_, [](std::uint32_t s) { return s == 0; });
        const auto found = borrowed_.find(keycode);
        const bool ours = found != borrowed_.end() && row[0] == found->second.keysym;
        if (found != borrowed_.end() && !ours) {
            // Someone else mapped it since: not ours to type with or give back.
            borrowedFor_.erase(found->second.keysym);
            borrowed_.erase(found);
        }
        if (empty || ours) {
            spare_.push_back(keycode);
            isSpare_.set(keycode);
        }
    }

    if (context_ != nullptr && deviceID_ >= 0) {
        xkb_keymap_unref(keymap_);
        keymap_ =
            xkb_x11_keymap_new_from_device(context_, c, deviceID_, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap_ != nullptr) {
            if (auto* state = xkb_x11_state_new_from_device(keymap_, c, deviceID_)) {
                group_ = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
                lockedMods_ = xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED);
                xkb_state_unref(state);
            }
        }
    }
    buildLayoutTable();
}

std::uint8_t XTestKeyPoster::keycodeFor(std::uint32_t keysym) const {
    if (keysym == 0) {
        return 0;
    }
    if (keymap_ != nullptr) {
        const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
        const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
        const auto find = [&](xkb_keycode_t key, xkb_layout_index_t group,
                              xkb_level_index_t level) {
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap_, key, group, level, &syms);
            return std::find(syms, syms + std::max(n, 0), keysym) != syms + std::max(n, 0);
        };
        // The active group first, lower levels first, so '=' is its key, not Shift+'+'; then
        // the other groups, for a shortcut's letter while a layout without it is active.
        const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap_);
        for (xkb_layout_index_t pass = 0; pass <= groups; ++pass) {
            for (xkb_level_index_t level = 0; level < 4; ++level) {
                for (xkb_keycode_t key = min; key <= max; ++key) {
                    const xkb_layout_index_t keyGroups =
                        xkb_keymap_num_layouts_for_key(keymap_, key);
                    if (keyGroups == 0 || isSpare_.test(key)) {
                        continue;
                    }
                    const xkb_layout_index_t group =
                        pass == 0 ? (group_ < keyGroups ? group_ : 0) : pass - 1;
                    if (group < keyGroups && find(key, group, level)) {
                        return static_cast<std::uint8_t>(key);
                    }
                }
            }
        }
        return 0;
    }
    if (keysymsPerKeycode_ == 0) {
        return 0;
    }
    const std::size_t keys = coreKeysyms_.size() / keysymsPerKeycode_;
    for (std::size_t column = 0; column < keysymsPerKeycode_; ++column) {
        for (std::size_t k = 0; k < keys; ++k) {
            if (coreKeysyms_[k * keysymsPerKeycode_ + column] == keysym &&
                !isSpare_.test(minKeycode_ + k)) {
                return static_cast<std::uint8_t>(minKeycode_ + k);
            }
        }
    }
    return 0;
}

void XTestKeyPoster::buildLayoutTable() {
    layout_.clear();
    controlKey_ = keycodeFor(controlL);
    altKey_ = keycodeFor(altL);
    shiftKey_ = keycodeFor(shiftL);
    levelThreeKey_ = 0;
    if (keymap_ == nullptr) {
        return;
    }
    // The third level only through a key whose first level is the level-three shift.
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    for (xkb_keycode_t key = min; key <= max && levelThreeKey_ == 0; ++key) {
        const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap_, key);
        if (groups == 0 || isSpare_.test(key)) {
            continue;
        }
        const xkb_keysym_t* syms = nullptr;
        const int n =
            xkb_keymap_key_get_syms_by_level(keymap_, key, group_ < groups ? group_ : 0, 0, &syms);
        if (n == 1 && syms[0] == levelThreeShift) {
            levelThreeKey_ = static_cast<std::uint8_t>(key);
        }
    }
    // What each key types as a client reads it: in the active group with the locks as they
    // are (Caps Lock turns a letter's levels round), with no modifier, Shift, the third level,
    // or both held. The fewest modifiers win, then the lowest keycode.
    struct Levels {
        bool shift;
        bool levelThree;
    };
    for (const Levels levels :
         {Levels{false, false}, Levels{true, false}, Levels{false, true}, Levels{true, true}}) {
        if ((levels.shift && shiftKey_ == 0) || (levels.levelThree && levelThreeKey_ == 0)) {
            continue;
        }
        xkb_state* state = xkb_state_new(keymap_);
        if (state == nullptr) {
            continue;
        }
        xkb_state_update_mask(state, 0, 0, lockedMods_, 0, 0, group_);
        if (levels.shift) {
            xkb_state_update_key(state, shiftKey_, XKB_KEY_DOWN);
        }
        if (levels.levelThree) {
            xkb_state_update_key(state, levelThreeKey_, XKB_KEY_DOWN);
        }
        for (xkb_keycode_t key = min; key <= max; ++key) {
            if (isSpare_.test(key) || key == shiftKey_ || key == levelThreeKey_) {
                continue;
            }
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
            if (!isCharacterKeysym(sym)) {
                continue;
            }
            const char32_t cp = xkb_keysym_to_utf32(sym);
            if (cp != 0) {
                layout_.emplace(
                    cp, LayoutKey{static_cast<std::uint8_t>(key), levels.shift, levels.levelThree});
            }
        }
        xkb_state_unref(state);
    }
}

bool XTestKeyPoster::onlySpare(std::uint32_t first, std::uint32_t count) const {
    for (std::uint32_t k = first; k < first + count; ++k) {
        if (k > 255 || !isSpare_.test(k)) {
            return false;
        }
    }
    return true;
}

void XTestKeyPoster::readPendingEvents() {
    auto* c = connection_->get();
    bool stale = false;
    bool relevel = false;
    while (auto* event = xcb_poll_for_event(c)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
            // A change of spare keys alone (ours, mostly) leaves the layout as it was.
            stale = stale || m->request == XCB_MAPPING_MODIFIER ||
                    (m->request == XCB_MAPPING_KEYBOARD && !onlySpare(m->first_keycode, m->count));
        } else if (xkbEvent_ != 0 && type == xkbEvent_) {
            // Every keyboard-extension event has its own type in the second byte.
            const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
                stale = true;
            } else if (xkbType == XCB_XKB_MAP_NOTIFY) {
                const auto* m = reinterpret_cast<const xcb_xkb_map_notify_event_t*>(event);
                stale = stale || m->nTypes != 0 || m->virtualMods != 0 ||
                        !onlySpare(m->firstKeySym, m->nKeySyms) ||
                        !onlySpare(m->firstKeyAct, m->nKeyActs) ||
                        !onlySpare(m->firstKeyBehavior, m->nKeyBehavior) ||
                        !onlySpare(m->firstKeyExplicit, m->nKeyExplicit) ||
                        !onlySpare(m->firstModMapKey, m->nModMapKeys) ||
                        !onlySpare(m->firstVModMapKey, m->nVModMapKeys);
            } else if (xkbType == XCB_XKB_STATE_NOTIFY) {
                const auto* s = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                if (s->group != group_ || s->lockedMods != lockedMods_) {
                    group_ = s->group;
                    lockedMods_ = s->lockedMods;
                    relevel = true;
                }
            }
        }
        std::free(event);
    }
    if (stale) {
        loadKeymap();
    } else if (relevel) {
        buildLayoutTable();
    }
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
    readPendingEvents();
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

std::optional<std::uint8_t> XTestKeyPoster::borrowFor(std::uint32_t keysym) {
    const auto now = Clock::now();
    if (const auto found = borrowedFor_.find(keysym); found != borrowedFor_.end()) {
        borrowed_[found->second].lastUsed = now;
        return found->second;
    }
    if (spare_.empty()) {
        return std::nullopt;
    }
    // A free spare key, else the one that rested longest.
    std::uint8_t keycode = 0;
    for (const auto k : spare_) {
        if (!borrowed_.contains(k)) {
            keycode = k;
            break;
        }
    }
    if (keycode == 0) {
        auto oldest = borrowed_.begin();
        for (auto it = borrowed_.begin(); it != borrowed_.end(); ++it) {
            if (it->second.lastUsed < oldest->second.lastUsed) {
                oldest = it;
            }
        }
        keycode = oldest->first;
        const auto rested = oldest->second.lastUsed + spareKeyRest_;
        if (rested > now) {
            // Every client must have read the key's last use before its symbol changes.
            connection_->flush();
            std::this_thread::sleep_until(rested);
        }
        borrowedFor_.erase(oldest->second.keysym);
    }
    // Both columns, so a Shift held by the user does not pick another symbol.
    const std::uint32_t syms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(connection_->get(), 1, keycode, 2, syms);
    borrowed_[keycode] = Borrowed{keysym, Clock::now()};
    borrowedFor_[keysym] = keycode;
    return keycode;
}

std::optional<XTestKeyPoster::LayoutKey> XTestKeyPoster::strokeFor(char32_t cp) {
    // Line breaks, tab and backspace as their keys, as a text of them alone would go.
    const std::uint32_t control = cp == U'\n' || cp == U'\r' ? returnSym
                                  : cp == U'\t'              ? tabSym
                                  : cp == 0x08 || cp == 0x7f ? backSpaceSym
                                                             : 0;
    if (control != 0) {
        const auto keycode = keycodeFor(control);
        return keycode != 0 ? std::optional(LayoutKey{keycode}) : std::nullopt;
    }
    if (!typableAsText(cp)) {
        return std::nullopt;
    }
    if (const auto found = layout_.find(cp); found != layout_.end()) {
        return found->second;
    }
    if (const auto keycode = borrowFor(keysymForCodePoint(cp))) {
        return LayoutKey{*keycode};
    }
    return std::nullopt;
}

void XTestKeyPoster::type(const LayoutKey& key) {
    if (key.shift) {
        connection_->key(shiftKey_, true);
    }
    if (key.levelThree) {
        connection_->key(levelThreeKey_, true);
    }
    connection_->key(key.keycode, true);
    connection_->key(key.keycode, false);
    if (key.levelThree) {
        connection_->key(levelThreeKey_, false);
    }
    if (key.shift) {
        connection_->key(shiftKey_, false);
    }
}

void XTestKeyPoster::typeCharacter(std::string_view utf8) {
    readPendingEvents();
    // No modifier the iPad holds may change the text; the injector holds them again after.
    syncModifiers({});
    const auto points = codePoints(utf8);
    std::vector<LayoutKey> strokes;
    strokes.reserve(points.size());
    for (const char32_t cp : points) {
        const auto stroke = strokeFor(cp);
        if (!stroke) {
            // Half a character is another one: none of it goes.
            untyped_.add(points);
            return;
        }
        strokes.push_back(*stroke);
    }
    for (const auto& stroke : strokes) {
        type(stroke);
    }
    connection_->flush();
}

void XTestKeyPoster::finishTyping() {
    connection_->flush();
    std::uint64_t count = 0;
    const std::string named = untyped_.takeStretch(count);
    if (count == 0) {
        return;
    }
    log().error("Could not type {} character{}: the X keyboard map has no key for {} and no "
                "free key to lend ({} since start)",
                count, count == 1 ? "" : "s", named, untyped_.total());
}

void XTestKeyPoster::restore(std::uint8_t keycode) {
    const auto found = borrowed_.find(keycode);
    if (found == borrowed_.end()) {
        return;
    }
    const std::uint32_t none[2] = {0, 0};
    xcb_change_keyboard_mapping(connection_->get(), 1, keycode, 2, none);
    borrowedFor_.erase(found->second.keysym);
    borrowed_.erase(found);
}

void XTestKeyPoster::returnBorrowedKeys() {
    readPendingEvents();
    // Only keys that have rested: a client may still be reading a younger one. Those go back
    // at the next call, or when the poster goes.
    const auto now = Clock::now();
    std::vector<std::uint8_t> rested;
    for (const auto& [keycode, key] : borrowed_) {
        if (key.lastUsed + spareKeyRest_ <= now) {
            rested.push_back(keycode);
        }
    }
    for (const auto keycode : rested) {
        restore(keycode);
    }
    connection_->flush();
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
