#include "platform/events/uinput/UinputTabletPoster.hpp"
#include "platform/events/uinput/UinputDevice.hpp"
#include "platform/events/uinput/UinputDeviceDescription.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace slatewick::platform::events::uinput {
namespace {

using Type = PointerEvent::Type;

struct Ev {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
    friend bool operator==(const Ev&, const Ev&) = default;
};

std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.type << "," << e.code << "," << e.value << "}";
}

// A pipe stands in for the uinput descriptor; what the poster writes is read back whole.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::vector<Ev> drain() const {
        std::vector<Ev> out;
        input_event e{};
        while (::read(fds[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
            out.push_back({e.type, e.code, e.value});
        }
        return out;
    }
};

PointerEvent pen(Type type, double x, double y, double pressure = 0, bool entering = false) {
    PointerEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.pressure = pressure;
    e.entering = entering;
    return e;
}

constexpr Ev syn{EV_SYN, SYN_REPORT, 0};

struct PosterFixture {
    Pipe tabletPipe, pointerPipe;
    FdInputEventSink tabletSink{tabletPipe.fds[1]}, pointerSink{pointerPipe.fds[1]};
    UinputTabletPoster::ScreenSize size{1024, 512};
    int sizeReads = 0;
    UinputTabletPoster poster{tabletSink, pointerSink,
                              [this] {
                                  ++sizeReads;
                                  return size;
                              },
                              nullptr};
};

TEST(UinputTabletPosterTest, PenStrokeWritesTheExactEventStream) {
    PosterFixture f;
    auto leaning = pen(Type::leftMouseDragged, 512, 256, 1.0);
    leaning.tiltX = 1; // flat along x: 90 degrees
    leaning.tiltY = 0;
    leaning.rotationDegrees = 270.6;
    auto eraser = pen(Type::leftMouseDown, 0, 0, 0.5);

    f.poster.post(pen(Type::proximity, 0, 0, 0, true));
    f.poster.post(pen(Type::leftMouseDown, 0, 0, 0.5));
    f.poster.post(leaning);
    f.poster.post(pen(Type::leftMouseUp, 1023, 511, 0.7));
    f.poster.post(pen(Type::mouseMoved, 1023, 511));
    f.poster.post(pen(Type::proximity, 1023, 511, 0, false));
    // The eraser end is the pen too, and its first event brings it into range.
    f.poster.post(eraser);

    const std::vector<Ev> expected{
        // proximity in
        {EV_ABS, ABS_X, 0},
        {EV_ABS, ABS_Y, 0},
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_KEY, BTN_TOOL_PEN, 1},
        syn,
        // contact
        {EV_ABS, ABS_X, 0},
        {EV_ABS, ABS_Y, 0},
        {EV_ABS, ABS_PRESSURE, 2048},
        {EV_ABS, ABS_TILT_X, 0},
        {EV_ABS, ABS_TILT_Y, 0},
        {EV_ABS, ABS_Z, 2700},
        {EV_KEY, BTN_TOUCH, 1},
        syn,
        // move with pressure and tilt
        {EV_ABS, ABS_X, 32768},
        {EV_ABS, ABS_Y, 32768},
        {EV_ABS, ABS_PRESSURE, 4095},
        {EV_ABS, ABS_TILT_X, 90},
        {EV_ABS, ABS_TILT_Y, 0},
        {EV_ABS, ABS_Z, 1806},
        syn,
        // lift
        {EV_ABS, ABS_X, 65472},
        {EV_ABS, ABS_Y, 65408},
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_ABS, ABS_TILT_X, 0},
        {EV_ABS, ABS_TILT_Y, 0},
        {EV_ABS, ABS_Z, 2700},
        {EV_KEY, BTN_TOUCH, 0},
        syn,
        // hover
        {EV_ABS, ABS_X, 65472},
        {EV_ABS, ABS_Y, 65408},
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_ABS, ABS_TILT_X, 0},
        {EV_ABS, ABS_TILT_Y, 0},
        {EV_ABS, ABS_Z, 2700},
        syn,
        // proximity out
        {EV_ABS, ABS_X, 65472},
        {EV_ABS, ABS_Y, 65408},
        {EV_ABS, ABS_PRESSURE, 0},
        {EV_KEY, BTN_TOOL_PEN, 0},
        syn,
        // eraser down: in range again, then contact
        {EV_ABS, ABS_X, 0},
        {EV_ABS, ABS_Y, 0},
        {EV_ABS, ABS_PRESSURE, 2048},
        {EV_ABS, ABS_TILT_X, 0},
        {EV_ABS, ABS_TILT_Y, 0},
        {EV_ABS, ABS_Z, 2700},
        {EV_KEY, BTN_TOOL_PEN, 1},
        {EV_KEY, BTN_TOUCH, 1},
        syn,
    };
    EXPECT_EQ(f.tabletPipe.drain(), expected);
    EXPECT_TRUE(f.pointerPipe.drain().empty());
    // Read once per entry into range, not per sample.
    EXPECT_EQ(f.sizeReads, 2);
}

TEST(UinputTabletPosterTest, LeavingRangeWhileTouchingLiftsFirstAndLeavingTwicePostsOnce) {
    PosterFixture f;
    f.poster.post(pen(Type::leftMouseDown, 0, 0, 1));
    f.tabletPipe.drain();
    f.poster.post(pen(Type::proximity, 0, 0, 0, false));
    f.poster.post(pen(Type::proximity, 0, 0, 0, false));
    EXPECT_EQ(f.tabletPipe.drain(), (std::vector<Ev>{{EV_ABS, ABS_X, 0},
                                                     {EV_ABS, ABS_Y, 0},
                                                     {EV_ABS, ABS_PRESSURE, 0},
                                                     {EV_KEY, BTN_TOUCH, 0},
                                                     {EV_KEY, BTN_TOOL_PEN, 0},
                                                     syn}));
}

TEST(UinputTabletPosterTest, FingerIsALeftButtonOnThePointerAndFollowsAGrownScreen) {
    PosterFixture f;
    auto finger = [](Type type, double x) {
        auto e = pen(type, x, 0);
        e.source = PointerEvent::Source::finger;
        return e;
    };
    f.poster.post(finger(Type::leftMouseDown, 1023));
    f.poster.post(finger(Type::leftMouseDragged, 1000));
    f.poster.post(finger(Type::leftMouseUp, 1000));
    // A virtual display doubles the width: the same pixel is half as far along the axis.
    f.size = {2048, 512};
    f.poster.post(finger(Type::leftMouseDown, 1023));
    EXPECT_EQ(f.pointerPipe.drain(), (std::vector<Ev>{{EV_ABS, ABS_X, 65472},
                                                      {EV_ABS, ABS_Y, 0},
                                                      {EV_KEY, BTN_LEFT, 1},
                                                      syn,
                                                      {EV_ABS, ABS_X, 64000},
                                                      {EV_ABS, ABS_Y, 0},
                                                      syn,
                                                      {EV_ABS, ABS_X, 64000},
                                                      {EV_ABS, ABS_Y, 0},
                                                      {EV_KEY, BTN_LEFT, 0},
                                                      syn,
                                                      {EV_ABS, ABS_X, 32736},
                                                      {EV_ABS, ABS_Y, 0},
                                                      {EV_KEY, BTN_LEFT, 1},
                                                      syn}));
    EXPECT_TRUE(f.tabletPipe.drain().empty());
}

TEST(UinputTabletPosterTest, OutOfRangeValuesStayOnTheAxes) {
    PosterFixture f;
    auto wild = pen(Type::leftMouseDown, -50, 1e12, 7.0);
    wild.tiltX = std::numeric_limits<double>::quiet_NaN();
    wild.rotationDegrees = 1e9;
    f.poster.post(wild);
    EXPECT_EQ(f.tabletPipe.drain(), (std::vector<Ev>{{EV_ABS, ABS_X, 0},
                                                     {EV_ABS, ABS_Y, 65535},
                                                     {EV_ABS, ABS_PRESSURE, 4095},
                                                     {EV_ABS, ABS_TILT_X, 0},
                                                     {EV_ABS, ABS_TILT_Y, 0},
                                                     {EV_ABS, ABS_Z, 1900},
                                                     {EV_KEY, BTN_TOOL_PEN, 1},
                                                     {EV_KEY, BTN_TOUCH, 1},
                                                     syn}));
}

// How libinput reads the two axes back: unit u of the position axis is the point
// u * size / range, and ABS_Z is an art pen's barrel, a quarter turn ahead.
double libinputPoint(std::int32_t unit, std::uint32_t size) {
    return static_cast<double>(unit) * size / (positionMaximum + 1);
}
double libinputRotation(std::int32_t value) {
    return std::fmod(static_cast<double>(value) / rotationSteps * 360 + 90, 360);
}

TEST(UinputTabletPosterTest, ApplicationSeesThePixelOfThePointAndTheRollGiven) {
    struct Case {
        std::uint32_t width;
        double x;
    };
    // Sizes whose pixel is not a whole number of units, points at a pixel's edges and inside.
    for (const Case c : {Case{1920, 1000.0}, Case{1920, 1000.7}, Case{1920, 1000.999},
                         Case{1920, 0.2}, Case{1920, 1919.9}, Case{3000, 1500.0},
                         Case{3000, 2999.5}, Case{1366, 683.0}, Case{1024, 512.0}}) {
        PosterFixture f;
        f.size = {c.width, 100};
        auto e = pen(Type::leftMouseDown, c.x, 0, 1);
        e.source = PointerEvent::Source::finger;
        f.poster.post(e);
        const auto events = f.pointerPipe.drain();
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events[0].code, ABS_X);
        const double seen = libinputPoint(events[0].value, c.width);
        EXPECT_EQ(std::floor(seen), std::floor(c.x)) << c.width << " " << c.x;
        EXPECT_LE(std::abs(seen - c.x), double(c.width) / (positionMaximum + 1) + 1e-9)
            << c.width << " " << c.x;
    }
    // The roll as given (0 is the rotation an application calls 0), never a degree short.
    for (const double roll :
         {0.0, 45.0, 89.99999999, 90.0, 90.04, 180.6, 270.0, 359.96, -90.0, 720.5}) {
        PosterFixture f;
        auto e = pen(Type::leftMouseDown, 10, 10, 1);
        e.rotationDegrees = roll;
        f.poster.post(e);
        std::int32_t z = -1;
        for (const auto& ev : f.tabletPipe.drain()) {
            if (ev.type == EV_ABS && ev.code == ABS_Z) {
                z = ev.value;
            }
        }
        ASSERT_GE(z, 0) << roll;
        ASSERT_LT(z, rotationSteps) << roll;
        const double wanted = std::fmod(std::fmod(roll, 360) + 360, 360);
        double difference = std::abs(libinputRotation(z) - wanted);
        difference = std::min(difference, 360 - difference);
        EXPECT_LE(difference, 0.05) << roll;
    }
}

// Needs the kernel's uinput device; this machine's kernel has none.
TEST(UinputDeviceTest, RealTabletReportsItsAxesThroughEvdev) {
    if (::access("/dev/uinput", W_OK) != 0) {
        GTEST_SKIP() << "/dev/uinput is not writable here (" << std::strerror(errno)
                     << "): the kernel device cannot be made";
    }
    UinputDevice device(tabletDescription());
    const std::string node = device.eventNodePath();
    ASSERT_FALSE(node.empty());
    const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << node;
    libevdev* dev = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd, &dev), 0);
    for (const auto& axis : tabletDescription().axes) {
        const auto* info = libevdev_get_abs_info(dev, axis.code);
        ASSERT_NE(info, nullptr) << axis.code;
        EXPECT_EQ(info->maximum, axis.maximum);
        EXPECT_NE(info->resolution, 0);
    }
    EXPECT_TRUE(libevdev_has_event_code(dev, EV_KEY, BTN_TOOL_PEN));
    {
        UinputTabletPoster poster(
            device.sink(), device.sink(),
            [] {
                return UinputTabletPoster::ScreenSize{100, 100};
            },
            nullptr);
        PointerEvent down;
        down.type = Type::leftMouseDown;
        down.pressure = 1;
        poster.post(down);
        input_event ev{};
        bool sawTouch = false;
        for (int i = 0; i < 1000 && !sawTouch; ++i) {
            if (libevdev_next_event(dev, LIBEVDEV_READ_FLAG_NORMAL, &ev) == 0) {
                sawTouch = ev.type == EV_KEY && ev.code == BTN_TOUCH && ev.value == 1;
            } else {
                ::usleep(1000);
            }
        }
        EXPECT_TRUE(sawTouch);
    }
    libevdev_free(dev);
    ::close(fd);
}

} // namespace
} // namespace slatewick::platform::events::uinput
