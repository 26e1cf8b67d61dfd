#include "input/KeyboardEventInjector.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/events/fake/RecordingKeyPoster.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace slatewick::input {
namespace {

using core::ModifierMask;
using platform::events::KeyModifiers;
using Call = platform::events::RecordingKeyPoster::Call;
using Kind = Call::Kind;

const KeyModifiers none{};
const KeyModifiers ctrl{true, false, false};

struct Fixture {
    platform::events::RecordingKeyPoster poster;
    KeyboardEventInjector injector{poster};

    // Key events only, as "down 6 ctrl" strings, so a sequence reads as a line of text.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& c : poster.calls) {
            if (c.kind == Kind::key) {
                std::string mods = std::string(c.modifiers.control ? " ctrl" : "") +
                                   (c.modifiers.alt ? " alt" : "") +
                                   (c.modifiers.shift ? " shift" : "");
                out.push_back((c.down ? "down " : "up ") + std::to_string(c.keyCode) + mods);
            }
        }
        return out;
    }
    KeyModifiers lastHold() const {
        for (auto it = poster.calls.rbegin(); it != poster.calls.rend(); ++it) {
            if (it->kind == Kind::hold) {
                return it->modifiers;
            }
        }
        return {};
    }
};

using Keys = std::vector<std::string>;

TEST(KeyboardEventInjectorTest, CommandTapBecomesAControlChord) {
    Fixture f;
    f.injector.handleShortcutCommand(6, ModifierMask::command(), 0);
    EXPECT_EQ(f.keys(), (Keys{"down 6 ctrl", "up 6 ctrl"}));
    EXPECT_EQ(f.lastHold(), none);
    f.injector.handleShortcutCommand(1, {ModifierMask::option(), ModifierMask::shift()}, 0);
    EXPECT_EQ(f.keys().back(), "up 1 alt shift");
}

TEST(KeyboardEventInjectorTest, HoldsAreCountedPerOwner) {
    Fixture f;
    f.injector.handleShortcutCommand(18, ModifierMask::command(), 1);
    f.injector.handleShortcutCommand(18, ModifierMask::command(), 1);
    f.injector.handleShortcutCommand(18, ModifierMask::command(), 2);
    EXPECT_EQ(f.keys(), (Keys{"down 18 ctrl"}));
    EXPECT_EQ(f.injector.activeHeldModifiers(), ModifierMask::command());
    EXPECT_EQ(f.lastHold(), ctrl);
    f.injector.handleShortcutCommand(18, ModifierMask::command(), 2);
    EXPECT_EQ(f.keys(), (Keys{"down 18 ctrl", "up 18"}));
    EXPECT_EQ(f.lastHold(), none);
    EXPECT_TRUE(f.injector.activeHeldKeyCodes().empty());
}

TEST(KeyboardEventInjectorTest, ModifierOnlyChordIsHeldForLaterEvents) {
    Fixture f;
    f.injector.handleShortcutCommand(0xFFFF, ModifierMask::command(), 1);
    EXPECT_TRUE(f.keys().empty());
    EXPECT_EQ(f.lastHold(), ctrl);
    EXPECT_EQ(f.injector.heldModifierFlags(), 0x100000u);
    f.injector.handleShortcutCommand(0, ModifierMask::shift(), 0);
    EXPECT_EQ(f.keys(), (Keys{"down 0 ctrl shift", "up 0 ctrl shift"}));
    // After the tap only the held Control stays down.
    EXPECT_EQ(f.lastHold(), ctrl);
    f.injector.handleShortcutCommand(0xFFFF, ModifierMask::command(), 2);
    EXPECT_EQ(f.lastHold(), none);
}

TEST(KeyboardEventInjectorTest, SpaceIsHeldAsTheSpaceKey) {
    Fixture f;
    f.injector.handleShortcutCommand(0xFFFF, ModifierMask::space(), 1);
    f.injector.handleShortcutCommand(49, ModifierMask::space(), 1);
    EXPECT_EQ(f.keys(), (Keys{"down 49"}));
    // A held key is not tapped.
    f.injector.handleShortcutCommand(49, {}, 0);
    EXPECT_EQ(f.keys().size(), 1u);
}

TEST(KeyboardEventInjectorTest, ReleaseAllLiftsKeysInOrderWithoutModifiers) {
    Fixture f;
    for (const std::uint16_t key : {12, 3, 49}) {
        f.injector.handleShortcutCommand(key, ModifierMask::command(), 1);
    }
    f.poster.calls.clear();
    f.injector.handleShortcutCommand(0, {}, 3);
    EXPECT_EQ(f.keys(), (Keys{"up 3", "up 12", "up 49"}));
    EXPECT_EQ(f.lastHold(), none);
    EXPECT_TRUE(f.injector.activeHeldModifiers().isEmpty());
}

TEST(KeyboardEventInjectorTest, UnknownCodesAndPhasesPostNothing) {
    Fixture f;
    f.injector.handleShortcutCommand(500, {}, 0);
    f.injector.handleShortcutCommand(500, {}, 1);
    f.injector.handleShortcutCommand(500, {}, 2);
    f.injector.handleShortcutCommand(0xFFFF, ModifierMask::command(), 0);
    f.injector.handleShortcutCommand(6, ModifierMask::command(), 4);
    f.injector.handleShortcutCommand(6, ModifierMask::command(), 255);
    EXPECT_TRUE(f.keys().empty());
    EXPECT_TRUE(f.injector.activeHeldKeyCodes().empty());
}

TEST(KeyboardEventInjectorTest, TextIsTypedPerCharacterWithLineBreaksAsKeys) {
    Fixture f;
    // An emoji of several code points is one character; CR LF is one Return.
    f.injector.typeText("a\tb\r\n\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\x7f",
                        [] { return true; });
    std::vector<std::string> seen;
    for (const auto& c : f.poster.calls) {
        if (c.kind == Kind::text) {
            seen.push_back("text " + c.text);
        } else if (c.kind == Kind::key && c.down) {
            seen.push_back("key " + std::to_string(c.keyCode));
        }
    }
    EXPECT_EQ(seen, (Keys{"text a", "key 48", "text b", "key 36",
                          "text \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "key 51"}));
    EXPECT_EQ(f.poster.calls.back().kind, Kind::finish);
}

TEST(KeyboardEventInjectorTest, TextSizeLimitAndStop) {
    const auto typed = [](const std::string& text, int allowedSlices) {
        Fixture f;
        int slices = 0;
        f.injector.typeText(text, [&] { return slices++ < allowedSlices; });
        std::size_t n = 0;
        for (const auto& c : f.poster.calls) {
            n += c.kind == Kind::text;
        }
        return n;
    };
    EXPECT_EQ(typed(std::string(0x40000, 'x'), 1 << 30), 0x40000u);
    EXPECT_EQ(typed(std::string(0x40001, 'x'), 1 << 30), 0u);
    // One slice is at most 16 characters.
    EXPECT_LE(typed(std::string(100, 'x'), 1), 16u);
    EXPECT_EQ(typed(std::string(100, 'x'), 0), 0u);
}

// The coordinator types on its typing queue while the main thread keeps posting chords and
// gestures: the two meet only inside the injector, which must keep the poster and the hold
// counts consistent. Run under TSan this catches any access the injector's lock misses.
TEST(KeyboardEventInjectorTest, TypingOnItsQueueAndChordsOnTheMainThreadInterleaveSafely) {
    Fixture f;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    std::atomic<bool> typing = true;
    std::promise<void> typed;
    platform::SerialQueue queue("com.tallowfen.slatewicknova.typing",
                                platform::QualityOfService::userInitiated);
    queue.async([&] {
        f.injector.typeText(text, [] { return true; });
        typing = false;
        typed.set_value();
    });

    int rounds = 0;
    while (typing) {
        f.injector.handleShortcutCommand(12, ModifierMask::command(), 1);
        f.injector.handleShortcutCommand(0xFFFF, ModifierMask::shift(), 1);
        f.injector.handleShortcutCommand(6, {}, 0);
        f.injector.handleCanvasGesture({0, 3.0f, -2.0f, 1.0f, 1});
        f.injector.handleCanvasGesture({1, 0, 0, 1.2f, 1});
        EXPECT_NE(f.injector.heldModifierFlags() & 0x100000, 0u);
        f.injector.handleShortcutCommand(0xFFFF, ModifierMask::shift(), 2);
        f.injector.handleShortcutCommand(12, ModifierMask::command(), 2);
        if (++rounds % 8 == 0) {
            f.injector.handleShortcutCommand(49, ModifierMask::space(), 1);
            f.injector.releaseAllKeys();
        }
    }
    ASSERT_EQ(typed.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    std::string seen;
    std::map<std::uint16_t, int> down;
    for (const auto& c : f.poster.calls) {
        if (c.kind == Kind::text) {
            seen += c.text;
        } else if (c.kind == Kind::key) {
            down[c.keyCode] += c.down ? 1 : -1;
            EXPECT_GE(down[c.keyCode], 0) << "an up before its down for key " << c.keyCode;
            EXPECT_LE(down[c.keyCode], 1) << "a second down for key " << c.keyCode;
        }
    }
    EXPECT_EQ(seen, text);
    for (const auto& [key, count] : down) {
        EXPECT_EQ(count, 0) << "key " << key << " left down";
    }
    EXPECT_TRUE(f.injector.activeHeldKeyCodes().empty());
    EXPECT_EQ(f.injector.activeHeldModifiers(), ModifierMask());
}

TEST(KeyboardEventInjectorTest, PanScrollsByRoundedDeltas) {
    const struct {
        float dx, dy;
        std::uint8_t phase;
        bool posts;
        std::int32_t sx, sy;
    } cases[] = {{2.5f, -0.4f, 1, true, 3, 0},
                 {0.4f, -0.4f, 1, false, 0, 0},
                 {-2.5f, 9e9f, 1, true, -3, 10000},
                 {NAN, 1, 1, false, 0, 0},
                 {5, 5, 0, false, 0, 0},
                 {5, 5, 4, false, 0, 0}};
    for (const auto& c : cases) {
        Fixture f;
        f.injector.handleCanvasGesture({0, c.dx, c.dy, 1, c.phase});
        ASSERT_EQ(f.poster.calls.size(), c.posts ? 1u : 0u) << c.dx;
        if (c.posts) {
            EXPECT_EQ(f.poster.calls[0].deltaX, c.sx);
            EXPECT_EQ(f.poster.calls[0].deltaY, c.sy);
        }
    }
}

TEST(KeyboardEventInjectorTest, PinchTapsZoomKeysAtMostEightPerPacket) {
    Fixture f;
    f.injector.handleCanvasGesture({1, 0, 0, static_cast<float>(std::exp(2.0)), 1});
    const auto downs = [&] {
        int n = 0;
        for (const auto& c : f.poster.calls) {
            n += c.kind == Kind::key && c.down && c.keyCode == 24 && c.modifiers == ctrl;
        }
        return n;
    };
    EXPECT_EQ(downs(), 8);
    // 1.36 is left over: the next packet taps on without any new scale.
    f.injector.handleCanvasGesture({1, 0, 0, 1.0f, 1});
    EXPECT_EQ(downs(), 16);
    f.injector.handleCanvasGesture({1, 0, 0, 1.0f, 0});
    f.injector.handleCanvasGesture({1, 0, 0, 1.0f, 1});
    EXPECT_EQ(downs(), 16);

    Fixture out;
    out.injector.handleCanvasGesture({1, 0, 0, 0.01f, 1});
    EXPECT_TRUE(out.poster.calls.empty());
    out.injector.handleCanvasGesture({1, 0, 0, 0.5f, 1});
    EXPECT_EQ(out.keys().front(), "down 27 ctrl");
}

} // namespace
} // namespace slatewick::input
