#include "input/CGEventInjector.hpp"
#include "platform/events/fake/RecordingEventPoster.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace slatewick::input {
namespace {

using platform::events::PointerEvent;
using protocol::PencilEventType;
using protocol::PencilInputPacket;
using protocol::PencilToolType;
using Type = PointerEvent::Type;
using Source = PointerEvent::Source;

constexpr core::DisplayRect screen{0, 0, 1920, 1080};

struct Fixture {
    platform::events::RecordingEventPoster poster;
    double now = 10;
    CGEventInjector injector{CGEventInjector::defaultDeviceID, poster, [this] {
                                 return now;
                             }};

    void send(PencilEventType type, double x, double y, PencilToolType tool = PencilToolType::pen,
              float pressure = 0.5f, std::uint64_t timestampNs = 0,
              core::DisplayRect bounds = screen) {
        PencilInputPacket p;
        p.eventType = type;
        p.toolType = tool;
        p.pressure = pressure;
        p.altitudeRad = static_cast<float>(std::numbers::pi / 2);
        p.timestampNs = timestampNs;
        injector.handlePencilInput(p, {x, y}, bounds);
    }
    std::vector<Type> types() const {
        std::vector<Type> t;
        for (const auto& e : poster.events) {
            t.push_back(e.type);
        }
        return t;
    }
};

TEST(CGEventInjectorTest, PenStrokeIsFramedByProximityAndFingerStrokeIsAPlainMouse) {
    Fixture f;
    f.send(PencilEventType::down, 100, 100);
    f.send(PencilEventType::move, 110, 105);
    f.send(PencilEventType::up, 999, 999);
    f.send(PencilEventType::hoverExit, 110, 105);
    EXPECT_EQ(f.types(),
              (std::vector<Type>{Type::proximity, Type::leftMouseDown, Type::leftMouseDragged,
                                 Type::leftMouseUp, Type::proximity}));
    EXPECT_TRUE(f.poster.events[0].entering);
    EXPECT_FALSE(f.poster.events[4].entering);
    // The up lands where the stroke was, whatever the packet said.
    EXPECT_EQ(f.poster.events[3].x, 110);
    EXPECT_EQ(f.poster.events[3].pressure, 0);
    ASSERT_EQ(f.poster.warps.size(), 1u);

    Fixture g;
    g.send(PencilEventType::down, 5, 5, PencilToolType::finger);
    g.send(PencilEventType::move, 6, 6, PencilToolType::finger);
    g.send(PencilEventType::up, 6, 6, PencilToolType::finger);
    EXPECT_EQ(g.types(),
              (std::vector<Type>{Type::leftMouseDown, Type::leftMouseDragged, Type::leftMouseUp}));
    for (const auto& e : g.poster.events) {
        EXPECT_EQ(e.source, Source::finger);
    }
}

TEST(CGEventInjectorTest, EraserAndUnknownToolsArePens) {
    for (const auto tool : {PencilToolType::eraser, PencilToolType::unknown}) {
        Fixture f;
        f.send(PencilEventType::down, 1, 1, tool);
        ASSERT_EQ(f.types(), (std::vector<Type>{Type::proximity, Type::leftMouseDown}));
        EXPECT_EQ(f.poster.events[1].source, Source::pen);
    }
}

TEST(CGEventInjectorTest, UnusableSampleResetsInsteadOfPosting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x;
        core::DisplayRect bounds;
    } cases[] = {
        {nan, screen}, {10, {0, 0, 0.5, 100}}, {10, {0, 0, inf, 100}}, {10, {nan, 0, 9, 9}}};
    for (const auto& c : cases) {
        Fixture f;
        f.send(PencilEventType::down, 50, 50);
        f.poster.events.clear();
        f.send(PencilEventType::move, c.x, 10, PencilToolType::pen, 0.5f, 0, c.bounds);
        ASSERT_EQ(f.types(), (std::vector<Type>{Type::leftMouseUp, Type::proximity}));
        EXPECT_EQ(f.poster.events[0].x, 50);
        EXPECT_FALSE(f.poster.events[1].entering);
        EXPECT_FALSE(f.injector.lastButtonDown());
        EXPECT_FALSE(f.injector.inProximity());
    }
}

TEST(CGEventInjectorTest, PointsAreClampedIntoTheDisplay) {
    const struct {
        double x;
        core::DisplayRect bounds;
        double expected;
    } cases[] = {{5000, screen, 1919},
                 {-5, screen, 0},
                 {7, {100, 0, 1, 100}, 100},
                 {-3000, {-1920, 0, 1920, 1080}, -1920}};
    for (const auto& c : cases) {
        Fixture f;
        f.send(PencilEventType::down, c.x, 10, PencilToolType::finger, 0.5f, 0, c.bounds);
        EXPECT_EQ(f.poster.events.back().x, c.expected) << c.x;
    }
}

TEST(CGEventInjectorTest, SecondDownEndsTheFirstStrokeWithoutModifiers) {
    Fixture f;
    f.injector.setActiveModifierFlagsProvider([] { return std::uint64_t{0x100000}; });
    f.send(PencilEventType::down, 10, 10);
    f.send(PencilEventType::down, 20, 20);
    EXPECT_EQ(f.types(), (std::vector<Type>{Type::proximity, Type::leftMouseDown, Type::leftMouseUp,
                                            Type::leftMouseDown}));
    EXPECT_EQ(f.poster.events[1].flags, 0x100000u);
    EXPECT_EQ(f.poster.events[2].flags, 0u);
    EXPECT_EQ(f.poster.events[2].x, 10);
    EXPECT_EQ(f.poster.events[1].eventNumber, 1);
    EXPECT_EQ(f.poster.events[3].eventNumber, 2);
}

TEST(CGEventInjectorTest, PressureGoesThroughTheCurve) {
    Fixture f;
    f.injector.setPressureCurve(core::PressureCurve(core::PressureCurvePreset::firm));
    f.send(PencilEventType::down, 1, 1, PencilToolType::pen, 1.0f);
    f.send(PencilEventType::move, 2, 2, PencilToolType::pen, 0.3f);
    f.send(PencilEventType::up, 2, 2, PencilToolType::pen, 0.9f);
    const core::PressureCurve firm(core::PressureCurvePreset::firm);
    EXPECT_DOUBLE_EQ(f.poster.events[1].pressure, firm.evaluate(1.0));
    EXPECT_DOUBLE_EQ(f.poster.events[2].pressure, firm.evaluate(0.3f));
    EXPECT_EQ(f.poster.events[3].pressure, 0);
}

TEST(CGEventInjectorTest, TiltAndRotationFollowTheAngles) {
    const double pi = std::numbers::pi;
    const struct {
        double altitude, azimuth, roll;
        double tiltX, tiltY, rotation;
    } cases[] = {
        {pi / 2, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0},         {0, pi / 2, 0, 0, 1, 0},
        {2.0, 0, 0, 0, 0, 0},    {0, 0, -pi / 2, 1, 0, 270}, {0, 0, 3 * pi, 1, 0, 180},
    };
    for (const auto& c : cases) {
        Fixture f;
        PencilInputPacket p;
        p.eventType = PencilEventType::move;
        p.altitudeRad = static_cast<float>(c.altitude);
        p.azimuthRad = static_cast<float>(c.azimuth);
        p.rollAngleRad = static_cast<float>(c.roll);
        f.injector.handlePencilInput(p, {1, 1}, screen);
        ASSERT_EQ(f.types(), (std::vector<Type>{Type::mouseMoved}));
        const auto& e = f.poster.events[0];
        EXPECT_NEAR(e.tiltX, c.tiltX, 1e-6);
        EXPECT_NEAR(e.tiltY, c.tiltY, 1e-6);
        EXPECT_GE(e.rotationDegrees, 0);
        EXPECT_LT(e.rotationDegrees, 360);
        EXPECT_NEAR(std::fmod(e.rotationDegrees, 360), std::fmod(c.rotation, 360), 1e-3) << c.roll;
    }
}

TEST(CGEventInjectorTest, HoverReportsProximityAgainOnlyAfterTheRefreshTime) {
    Fixture f;
    f.send(PencilEventType::hoverEnter, 10, 10);
    f.now += 0.1;
    f.send(PencilEventType::hoverMove, 11, 10);
    f.now += 0.15;
    f.send(PencilEventType::hoverMove, 12, 10);
    EXPECT_EQ(f.types(), (std::vector<Type>{Type::proximity, Type::mouseMoved, Type::mouseMoved,
                                            Type::proximity, Type::mouseMoved}));
}

TEST(CGEventInjectorTest, HoverJumpBackJustAfterAStrokeIsDropped) {
    Fixture f;
    const std::uint64_t ms = 1'000'000;
    f.send(PencilEventType::down, 100, 100, PencilToolType::pen, 0.5f, 0);
    f.send(PencilEventType::move, 600, 100, PencilToolType::pen, 0.5f, 10 * ms);
    f.send(PencilEventType::up, 600, 100, PencilToolType::pen, 0.5f, 20 * ms);
    f.poster.events.clear();
    // Back near the stroke's start 50 ms after the lift: a jump, not a hover.
    f.send(PencilEventType::hoverMove, 110, 100, PencilToolType::pen, 0, 70 * ms);
    EXPECT_TRUE(f.poster.events.empty());
    f.send(PencilEventType::hoverMove, 605, 100, PencilToolType::pen, 0, 80 * ms);
    // Still in range since the down, so only the move.
    EXPECT_EQ(f.types(), (std::vector<Type>{Type::mouseMoved}));
}

TEST(CGEventInjectorTest, EdgesThatPostNothing) {
    Fixture f;
    f.send(PencilEventType::hoverExit, 1, 1);
    f.send(PencilEventType::up, 1, 1);
    f.send(PencilEventType::move, 1, 1, PencilToolType::finger);
    EXPECT_TRUE(f.poster.events.empty());
    // A pen move with nothing down hovers without proximity.
    f.send(PencilEventType::move, 1, 1);
    EXPECT_EQ(f.types(), (std::vector<Type>{Type::mouseMoved}));
}

TEST(CGEventInjectorTest, ResetEndsTheStrokeAndLeavesProximityOnce) {
    Fixture f;
    f.send(PencilEventType::down, 30, 40);
    f.send(PencilEventType::move, 31, 41);
    f.poster.events.clear();
    f.injector.resetPenState();
    f.injector.resetPenState();
    ASSERT_EQ(f.types(), (std::vector<Type>{Type::leftMouseUp, Type::proximity}));
    EXPECT_EQ(f.poster.events[0].x, 31);
    EXPECT_EQ(f.poster.events[1].x, 31);
    EXPECT_FALSE(f.poster.events[1].entering);
}

TEST(CGEventInjectorTest, EventNumberSkipsZeroWhenItWraps) {
    Fixture f;
    for (int i = 0; i < 65536; ++i) {
        f.send(PencilEventType::down, 1, 1, PencilToolType::finger);
        f.send(PencilEventType::up, 1, 1, PencilToolType::finger);
    }
    EXPECT_EQ(f.poster.events[f.poster.events.size() - 4].eventNumber, 65535);
    EXPECT_EQ(f.poster.events.back().eventNumber, 1);
}

} // namespace
} // namespace slatewick::input
