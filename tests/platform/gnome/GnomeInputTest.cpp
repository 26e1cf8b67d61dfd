#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/events/EventPosterFactory.hpp"
#include "platform/events/InputPermission.hpp"
#include "platform/events/gnome/GnomeEventPosters.hpp"
#include "platform/fake/LogCapture.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/TestClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace slatewick::platform::events {
namespace {

using namespace std::chrono_literals;
using Type = PointerEvent::Type;

// A virtual monitor with the test client fullscreen on it, and the desktop's posters.
class GnomeInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        display::GnomeVirtualDisplayBackend backend(platform::gnome::MutterBus::shared());
        display_ = backend.create(1024, 768, 60, [] {});
        rect_ = display_->rect();
        client_ = std::make_unique<testsupport::PatternClient>(rect_.x);
        ASSERT_TRUE(client_->waitForLine("fullscreen", 20s).has_value());
        posters_ = makeEventPosters();
        ASSERT_NE(posters_.pointer, nullptr);
        ASSERT_NE(posters_.keys, nullptr);
        ASSERT_TRUE(client_->waitUntilAtRest([&](double x, double y) {
            posters_.pointer->warp(static_cast<double>(rect_.x) + x,
                                   static_cast<double>(rect_.y) + y);
        })) << client_->transcript();
        // The seat has no pointer until the first injected event; a click gives the client
        // the keyboard focus too.
        click(10, 10);
        ASSERT_TRUE(client_->waitForLine("button-release", 10s).has_value())
            << client_->transcript();
    }

    PointerEvent at(Type type, double x, double y, PointerEvent::Source source) const {
        PointerEvent e;
        e.type = type;
        e.source = source;
        e.x = static_cast<double>(rect_.x) + x;
        e.y = static_cast<double>(rect_.y) + y;
        return e;
    }

    void click(double x, double y) {
        posters_.pointer->post(at(Type::leftMouseDown, x, y, PointerEvent::Source::finger));
        posters_.pointer->post(at(Type::leftMouseUp, x, y, PointerEvent::Source::finger));
    }

    std::unique_ptr<display::VirtualDisplay> display_;
    display::VirtualDisplayRect rect_;
    std::unique_ptr<testsupport::PatternClient> client_;
    EventPosters posters_;
};

TEST_F(GnomeInputTest, StrokesArriveAsLeftButtonDragsAtTheMappedPoints) {
    EXPECT_FALSE(posters_.tablet) << "this machine has no /dev/uinput";
    EXPECT_TRUE(probeInputPermission().permitsInput());
    for (const auto source : {PointerEvent::Source::finger, PointerEvent::Source::pen}) {
        posters_.pointer->post(at(Type::leftMouseDown, 100, 200, source));
        for (int i = 1; i <= 10; ++i) {
            posters_.pointer->post(at(Type::leftMouseDragged, 100 + 20 * i, 200 + 10 * i, source));
        }
        posters_.pointer->post(at(Type::leftMouseUp, 300, 300, source));
        const auto press = client_->waitForLine("button-press", 10s);
        ASSERT_TRUE(press.has_value()) << client_->transcript();
        EXPECT_EQ(*press, "button-press 100 200 1 0");
        const auto release = client_->waitForLine("button-release", 10s);
        ASSERT_TRUE(release.has_value()) << client_->transcript();
        // The state holds the left button (bit 8) while it goes up.
        EXPECT_EQ(*release, "button-release 300 300 1 256");
    }
}

TEST_F(GnomeInputTest, ChordArrivesWithItsModifiers) {
    constexpr std::uint16_t macK = 40;
    ASSERT_TRUE(posters_.keys->postKey(macK, true, {true, false, true}));
    ASSERT_TRUE(posters_.keys->postKey(macK, false, {true, false, true}));
    posters_.keys->holdModifiers({});
    // Control and Shift down: the state holds their bits (Shift 1, Control 4).
    auto press = client_->waitForLine("key-press K", 10s);
    ASSERT_TRUE(press.has_value()) << client_->transcript();
    EXPECT_EQ(std::stoi(press->substr(press->rfind(' ') + 1)) & 5, 5) << *press;
    EXPECT_TRUE(client_->waitForLine("key-release Shift_L", 10s).has_value());
    EXPECT_FALSE(posters_.keys->postKey(0x7f, true, {})) << "no key has this code";
}

TEST_F(GnomeInputTest, TextTheLayoutLacksIsCountedNotLost) {
    auto* keys = dynamic_cast<gnome::GnomeKeyPoster*>(posters_.keys.get());
    ASSERT_NE(keys, nullptr);
    // The euro sign sits on the third level of E, which the US layout reaches; the Cyrillic
    // letter and the kana are on no key of it.
    for (const char* c : {"a", "\xd0\x96" /* Zhe */, "\xe2\x82\xac" /* euro */, "B",
                          "\xe3\x81\x82" /* a (hiragana) */, "c"}) {
        keys->typeCharacter(c);
    }
    keys->finishTyping();
    for (const char* expected :
         {"key-press a", "key-press EuroSign", "key-press B", "key-press c"}) {
        EXPECT_TRUE(client_->waitForLine(expected, 10s).has_value()) << expected << "\n"
                                                                     << client_->transcript();
    }
    EXPECT_EQ(keys->untypedCount(), 2u) << client_->transcript();
}

// Half a character is another character: one with a part the layout lacks is not typed at all.
// However many such characters a stretch of typing has, the log gets one line for it.
TEST_F(GnomeInputTest, ACharacterIsTypedWholeOrNotAtAllAndReportedOnce) {
    auto* keys = dynamic_cast<gnome::GnomeKeyPoster*>(posters_.keys.get());
    ASSERT_NE(keys, nullptr);
    LogCapture log;
    keys->typeCharacter("e\xcc\x81"); // e and a combining acute accent
    for (int i = 0; i < 9; ++i) {
        keys->typeCharacter("\xe3\x81\x82"); // a (hiragana)
    }
    keys->typeCharacter("x");
    keys->finishTyping();
    const auto x = client_->waitForLine("key-press", 10s);
    ASSERT_TRUE(x.has_value()) << client_->transcript();
    EXPECT_EQ(x->substr(0, 11), "key-press x") << client_->transcript();
    EXPECT_EQ(keys->untypedCount(), 10u);
    const auto lines = log.messages();
    ASSERT_EQ(log.count("Could not type"), 1u) << ::testing::PrintToString(lines);
    const auto& line = *std::find_if(lines.begin(), lines.end(), [](const std::string& m) {
        return m.rfind("Could not type", 0) == 0;
    });
    EXPECT_EQ(line.rfind("Could not type 10 characters: the keyboard layout", 0), 0u) << line;
    EXPECT_NE(line.find("has no key for U+0065 U+0301, U+3042, U+3042"), std::string::npos) << line;
    EXPECT_NE(line.find("U+3042 and 2 more (10 since start)"), std::string::npos) << line;
}

} // namespace
} // namespace slatewick::platform::events
