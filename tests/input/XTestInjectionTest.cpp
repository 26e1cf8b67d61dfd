// The injectors over the real XTest posters, against an Xvfb of the test's own: a window of
// the test receives what they post.

#include "input/CGEventInjector.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/events/x11/XTestPointerPoster.hpp"
#include "support/XvfbServer.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace slatewick::input {
namespace {

using core::ModifierMask;
using protocol::PencilEventType;
using protocol::PencilInputPacket;
using protocol::PencilToolType;

// The parts of a core X event that the tests compare. For a key event detail is the keycode, for a
// button event the button number. The server reports state as it was just before the event, so a
// Control press does not show Control in its own state, but the key after it does.
struct Received {
    std::uint8_t type;
    std::uint8_t detail;
    std::uint16_t state;
};

// Two connections meet at one server: x_ belongs to the posters, while c_ owns the window and
// reads what reaches it. Each test starts its own server, so a key map or a held key cannot leak
// from one test into the next.
class XTestInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<testsupport::XvfbServer>();
        x_ = std::make_shared<platform::events::x11::XConnection>(server_->display());
        // A fatal failure in SetUp skips the test body but not TearDown, which is why c_ starts as
        // null and is checked there.
        ASSERT_TRUE(x_->hasXTest());
        c_ = xcb_connect(server_->display().c_str(), nullptr);
        // xcb_connect returns an object even when it fails, so only this query tells. Such a
        // connection still has to be given to xcb_disconnect.
        ASSERT_EQ(xcb_connection_has_error(c_), 0);
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
        // The window covers the whole screen, so a click posted at any point on it lands in the
        // window.
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_map_window(c_, window_);
        // Key events go to the focus window, and the server refuses focus to a window that is not
        // viewable, so this has to follow the map request.
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        // The reply is not used. Waiting for it flushes the requests above and proves that the
        // server has carried them out, so the window is listening before another connection posts.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        // Taken before a test creates a poster, so that a later comparison shows whether borrowed
        // keys were given back.
        initialKeymap_ = keymap();
    }
    void TearDown() override {
        if (c_ != nullptr) {
            xcb_disconnect(c_);
        }
    }

    // Fetches the current map from the server on each call, because a poster changes it during a
    // test. The result is flat: one row of perKey_ symbols for each keycode, starting at
    // min_keycode.
    std::vector<std::uint32_t> keymap() const {
        const auto* setup = xcb_get_setup(c_);
        auto* r = xcb_get_keyboard_mapping_reply(
            c_,
            xcb_get_keyboard_mapping(
                c_, setup->min_keycode,
                static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        const auto* syms = xcb_get_keyboard_mapping_keysyms(r);
        std::vector<std::uint32_t> out(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
        perKey_ = r->keysyms_per_keycode;
        std::free(r);
        return out;
    }
    // Gives the first symbol of the key's row, the one without Shift, so a capital A still reads
    // as 'a'. With a lowest keycode of 8 and 7 symbols per key, keycode 38 starts at index 210.
    // The map is read now, not as it was when the event was sent. keymap() has to run first, since
    // it sets perKey_.
    std::uint32_t keysymOf(std::uint8_t keycode) const {
        const auto map = keymap();
        return map[(keycode - xcb_get_setup(c_)->min_keycode) * perKey_];
    }

    // Events of the given types until `count` arrived or 5 s passed.
    std::vector<Received> waitFor(std::size_t count, std::initializer_list<std::uint8_t> types) {
        std::vector<Received> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (e == nullptr) {
                // Polling does not block. This round trip sends what is buffered and waits for the
                // server, and events that arrive ahead of the reply are queued for the next poll.
                std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
                continue;
            }
            // The top bit marks an event sent by a client with SendEvent; without the mask such an
            // event would not match its type constant.
            const std::uint8_t type = e->response_type & 0x7f;
            for (const auto t : types) {
                if (t == type) {
                    // Key and button events have the same layout in the core protocol, so one cast
                    // reads detail and state for both.
                    const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                    got.push_back({type, k->detail, k->state});
                }
            }
            // Events of other types are dropped here for good, while those after the last one
            // counted stay queued for the next call.
            std::free(e);
        }
        // After a timeout this holds fewer than count events, so callers check the size before
        // indexing.
        return got;
    }

    std::unique_ptr<testsupport::XvfbServer> server_;
    std::shared_ptr<platform::events::x11::XConnection> x_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    std::vector<std::uint32_t> initialKeymap_;
    mutable std::uint8_t perKey_ = 0;
};

TEST_F(XTestInjectionTest, FingerStrokeMovesThePointerAndClicks) {
    platform::events::x11::XTestPointerPoster poster(x_);
    CGEventInjector injector(CGEventInjector::defaultDeviceID, poster, [] { return 1.0; });
    const core::DisplayRect screen{0, 0, 1280, 800};
    PencilInputPacket p;
    p.toolType = PencilToolType::finger;
    p.eventType = PencilEventType::down;
    injector.handlePencilInput(p, {100, 200}, screen);
    p.eventType = PencilEventType::move;
    injector.handlePencilInput(p, {300, 400}, screen);
    p.eventType = PencilEventType::up;
    injector.handlePencilInput(p, {300, 400}, screen);

    const auto events = waitFor(2, {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(events[0].detail, 1);
    EXPECT_EQ(events[1].type, XCB_BUTTON_RELEASE);
    // Motion is not in the window's event mask, so the final position is asked of the server.
    auto* pointer = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, window_), nullptr);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->root_x, 300);
    EXPECT_EQ(pointer->root_y, 400);
    std::free(pointer);
}

TEST_F(XTestInjectionTest, ChordsCarryHeldModifiersAsControl) {
    platform::events::x11::XTestKeyPoster poster(x_);
    KeyboardEventInjector keyboard(poster);
    // Command+Z: undo here is Ctrl+Z.
    keyboard.handleShortcutCommand(6, ModifierMask::command(), 0);
    auto presses = waitFor(2, {XCB_KEY_PRESS});
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_EQ(keysymOf(presses[0].detail), 0xffe3u); // Control_L first
    EXPECT_EQ(keysymOf(presses[1].detail), std::uint32_t{'z'});
    EXPECT_EQ(presses[1].state & XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_CONTROL);

    // Command held alone, then a Shift tap of A: both modifiers on the key; the release of the
    // hold lets Control go.
    keyboard.handleShortcutCommand(0xFFFF, ModifierMask::command(), 1);
    keyboard.handleShortcutCommand(0, ModifierMask::shift(), 0);
    keyboard.handleShortcutCommand(0xFFFF, ModifierMask::command(), 2);
    // Eight is two plus six: the Z and Control releases that the first wait left queued, then a
    // press and a release each for Control, Shift and A.
    const auto events = waitFor(8, {XCB_KEY_PRESS, XCB_KEY_RELEASE});
    std::optional<Received> a;
    for (const auto& e : events) {
        if (e.type == XCB_KEY_PRESS && keysymOf(e.detail) == 'a') {
            a = e;
        }
    }
    ASSERT_TRUE(a);
    EXPECT_EQ(a->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT),
              XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, XCB_KEY_RELEASE);
    EXPECT_EQ(keysymOf(events.back().detail), 0xffe3u);

    // An unknown code posts nothing: the next key to arrive is the one after it.
    keyboard.handleShortcutCommand(300, {}, 0);
    keyboard.handleShortcutCommand(127, {}, 0); // just past the table
    keyboard.handleShortcutCommand(11, {}, 0);
    // The wait for eight emptied the queue, so a press posted for 300 or 127 would arrive first
    // and fail the check for 'b'.
    presses = waitFor(1, {XCB_KEY_PRESS});
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(keysymOf(presses[0].detail), std::uint32_t{'b'});
}

TEST_F(XTestInjectionTest, LayoutCharactersUseTheirKeysAndOnlyTheRestBorrowSpareKeys) {
    using namespace std::chrono_literals;
    constexpr auto rest = 300ms;
    // Held by pointer so that the test can destroy the poster at a chosen moment and look at the
    // map afterwards.
    auto poster = std::make_unique<platform::events::x11::XTestKeyPoster>(x_, rest);
    ASSERT_GT(poster->spareKeyCount(), 2u);
    // Letters the layout has: their own keys, the capital with Shift; no map change.
    poster->typeCharacter("a");
    poster->typeCharacter("A");
    poster->finishTyping();
    // Six events: a down and up, then Shift down, A down and up, Shift up. Index 3 is therefore
    // the capital, on the same keycode as index 0.
    auto events = waitFor(6, {XCB_KEY_PRESS, XCB_KEY_RELEASE});
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(keysymOf(events[0].detail), std::uint32_t{'a'});
    EXPECT_EQ(events[0].state & XCB_MOD_MASK_SHIFT, 0);
    EXPECT_EQ(keysymOf(events[2].detail), 0xffe1u); // Shift_L
    EXPECT_EQ(events[3].detail, events[0].detail);
    EXPECT_EQ(events[3].state & XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(keymap(), initialKeymap_);

    // The euro sign and a CJK character have no key: each borrows a spare one, which keeps its
    // symbol after the text (a client may read the key late) and serves the next text too.
    poster->typeCharacter("\xE2\x82\xAC");
    poster->typeCharacter("\xE6\xBC\xA2");
    poster->finishTyping();
    poster->typeCharacter("\xE2\x82\xAC");
    poster->finishTyping();
    auto presses = waitFor(3, {XCB_KEY_PRESS});
    ASSERT_EQ(presses.size(), 3u);
    // A Unicode keysym is 0x1000000 plus the code point: the bytes E2 82 AC are U+20AC, which
    // gives 0x10020ac.
    EXPECT_EQ(keysymOf(presses[0].detail), 0x10020acu);
    EXPECT_EQ(keysymOf(presses[1].detail), 0x1006f22u);
    EXPECT_NE(presses[0].detail, presses[1].detail);
    EXPECT_EQ(presses[2].detail, presses[0].detail);
    EXPECT_EQ(poster->borrowedKeyCount(), 2u);

    // Given back at the end of the session once they have rested, not before.
    poster->returnBorrowedKeys();
    EXPECT_EQ(poster->borrowedKeyCount(), 2u);
    std::this_thread::sleep_for(rest + 50ms);
    poster->returnBorrowedKeys();
    // The server promises no order between two connections, so x_ has to be synced before c_ reads
    // the map.
    x_->sync();
    EXPECT_EQ(poster->borrowedKeyCount(), 0u);
    EXPECT_EQ(keymap(), initialKeymap_);

    // And when the poster goes, even a key typed just now (after its rest).
    poster->typeCharacter("\xC3\xA9");
    const auto typedAt = std::chrono::steady_clock::now();
    poster.reset();
    // typedAt is taken after the call returned, a little later than the key was used, so the
    // measured wait may fall slightly short of the rest.
    EXPECT_GE(std::chrono::steady_clock::now() - typedAt, rest - 20ms);
    EXPECT_EQ(keymap(), initialKeymap_);
}

TEST_F(XTestInjectionTest, SpareKeysAreReusedLeastRecentlyUsedOnlyAfterTheirRest) {
    using namespace std::chrono_literals;
    constexpr auto rest = 400ms;
    platform::events::x11::XTestKeyPoster poster(x_, rest);
    const std::size_t spare = poster.spareKeyCount();
    ASSERT_GT(spare, 2u);
    // One more character than there are spare keys, all of them without a key of their own.
    std::vector<std::string> characters;
    for (std::size_t i = 0; i <= spare; ++i) {
        // The ideographs from U+4E00 on take three bytes in UTF-8: 0x4e00 becomes E4 B8 80.
        const char32_t cp = 0x4e00 + static_cast<char32_t>(i);
        characters.push_back(std::string{static_cast<char>(0xE0 | (cp >> 12)),
                                         static_cast<char>(0x80 | ((cp >> 6) & 0x3f)),
                                         static_cast<char>(0x80 | (cp & 0x3f))});
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < spare; ++i) {
        poster.typeCharacter(characters[i]);
    }
    // The first key was used least recently, but not a rest ago yet: typing waits for it.
    poster.typeCharacter(characters[spare]);
    poster.finishTyping();
    EXPECT_GE(std::chrono::steady_clock::now() - start, rest - 20ms);
    const auto presses = waitFor(spare + 1, {XCB_KEY_PRESS});
    ASSERT_EQ(presses.size(), spare + 1);
    // The last character took over the first key. keysymOf reads the present map, so that key now
    // shows the new symbol for both presses.
    EXPECT_EQ(presses[spare].detail, presses[0].detail);
    EXPECT_EQ(keysymOf(presses[spare].detail), 0x1000000u + 0x4e00 + spare);
    EXPECT_EQ(poster.untypedCount(), 0u);
}

TEST_F(XTestInjectionTest, TextReleasesTheHeldModifiersAndHoldsThemAgainAfter) {
    platform::events::x11::XTestKeyPoster poster(x_);
    KeyboardEventInjector keyboard(poster);
    keyboard.handleShortcutCommand(0xFFFF, ModifierMask::command(), 1);
    keyboard.typeText("q\n", [] { return true; });
    keyboard.handleShortcutCommand(0xFFFF, ModifierMask::command(), 2);
    const auto events = waitFor(8, {XCB_KEY_PRESS, XCB_KEY_RELEASE});
    std::vector<std::pair<std::uint32_t, bool>> seen;
    for (const auto& e : events) {
        seen.emplace_back(keysymOf(e.detail), e.type == XCB_KEY_PRESS);
        // A Control still held would turn the text into shortcuts such as Ctrl+Q, so neither key
        // may carry it.
        if (keysymOf(e.detail) == 'q' || keysymOf(e.detail) == 0xff0d) {
            EXPECT_EQ(e.state & XCB_MOD_MASK_CONTROL, 0) << keysymOf(e.detail);
        }
    }
    // Control down, up for the text, q and Return, down again, up at the release.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{{0xffe3, true},
                                                                 {0xffe3, false},
                                                                 {'q', true},
                                                                 {'q', false},
                                                                 {0xff0d, true},
                                                                 {0xff0d, false},
                                                                 {0xffe3, true},
                                                                 {0xffe3, false}}));
}

} // namespace
} // namespace slatewick::input
