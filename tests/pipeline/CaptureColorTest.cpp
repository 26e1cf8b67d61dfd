/*
 * Paints eight known colours on a virtual X screen, captures a frame, encodes it as H.264, decodes
 * it again and checks that each patch still shows its source colour. The decoded samples are read
 * only by the tags in the stream, so wrong tags fail just as wrong samples do. Painted and decoded
 * colours are both taken to XYZ, then to Lab, and compared by their CIEDE2000 difference. The
 * fixture paints the screen and captures, and the test body encodes, decodes and measures. It runs
 * for both colour profiles, at full and at half size.
 */
#include "PictureTestSupport.hpp"
#include "XvfbPainter.hpp"
#include "pipeline/CapturedFramePicture.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "pipeline/fake/FakeDisplayManager.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "platform/encode/libavcodec/LibavcodecDecoder.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "sim-ipad/VideoPayloadReader.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace slatewick::pipeline {
namespace {

using namespace std::chrono_literals;
using platform::encode::LibavcodecDecoder;
using testing::Painter;
using testing::Rgb;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 apply(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Linear RGB to XYZ (D65) of the two primaries sets a stream may name, from their published
// matrices rather than derived, so the test does not share the capture's arithmetic.
const Mat3 srgbToXyz{{{0.4124564, 0.3575761, 0.1804375},
                      {0.2126729, 0.7151522, 0.0721750},
                      {0.0193339, 0.1191920, 0.9503041}}};
// Both matrices take RGB white to about (0.9505, 1, 1.089), the white that lab() divides by, so a
// neutral grey stays neutral whichever primaries the stream names.
const Mat3 p3ToXyz{{{0.4865709, 0.2656677, 0.1982173},
                    {0.2289746, 0.6917385, 0.0792869},
                    {0.0000000, 0.0451134, 1.0439444}}};

// Takes a coded value from 0 to 1 to linear light. Near black the curve is a straight line, above
// it a power: 128/255 = 0.502 gives about 0.216.
double srgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// XYZ to CIE Lab, relative to the D65 white. Below 216/24389, about 0.0089, a line replaces the
// cube root, which would be too steep near zero. White gives (100, 0, 0), and mid grey with Y =
// 0.216 gives L of about 53.6.
Vec3 lab(const Vec3& xyz) {
    const Vec3 white{0.95047, 1.0, 1.08883};
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The CIEDE2000 difference of two {L, a, b} colours, with its three weighting factors left at 1.
// Identical colours give 0.
double deltaE2000(const Vec3& a, const Vec3& b) {
    constexpr double pi = std::numbers::pi;
    const auto degrees = [](double r) {
        return r * 180 / pi;
    };
    const auto radians = [](double d) {
        return d * pi / 180;
    };
    const double c1 = std::hypot(a[1], a[2]), c2 = std::hypot(b[1], b[2]);
    const double cMean = (c1 + c2) / 2;
    // Stretches the a axis for colours near grey: g is 0.5 at zero chroma and falls towards 0 as
    // chroma grows.
    const double g =
        0.5 * (1 - std::sqrt(std::pow(cMean, 7) / (std::pow(cMean, 7) + std::pow(25.0, 7))));
    const double a1 = a[1] * (1 + g), a2 = b[1] * (1 + g);
    const double cp1 = std::hypot(a1, a[2]), cp2 = std::hypot(a2, b[2]);
    // The hue angle from 0 up to 360 degrees. A colour without chroma has no hue and is given 0,
    // which the mean below relies on.
    const auto hue = [&](double x, double y) {
        if (x == 0 && y == 0) {
            return 0.0;
        }
        const double h = degrees(std::atan2(y, x));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(a1, a[2]), h2 = hue(a2, b[2]);
    const double dL = b[0] - a[0];
    const double dC = cp2 - cp1;
    double dh = 0;
    // With a colourless side there is no hue difference, so dh stays 0. Otherwise it goes the
    // short way round: from 350 to 10 degrees is -340, which becomes 20.
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180) {
            dh -= 360;
        } else if (dh < -180) {
            dh += 360;
        }
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));
    const double lMean = (a[0] + b[0]) / 2;
    const double cpMean = (cp1 + cp2) / 2;
    double hMean = h1 + h2;
    // The mean has to lie on the short arc too: 350 and 10 degrees give 0, not 180. If one side is
    // colourless its hue is 0, so the undivided sum is already the other side's hue.
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180) {
            hMean /= 2;
        } else {
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
        }
    }
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) +
                     0.24 * std::cos(radians(2 * hMean)) + 0.32 * std::cos(radians(3 * hMean + 6)) -
                     0.20 * std::cos(radians(4 * hMean - 63));
    // Largest at a hue of 275 degrees, in the blues, where rt couples the chroma and hue
    // differences; far from there it fades to almost nothing.
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double rc =
        2 * std::sqrt(std::pow(cpMean, 7) / (std::pow(cpMean, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sc = 1 + 0.045 * cpMean;
    const double sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(radians(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) +
                     rt * (dC / sc) * (dH / sh));
}

Vec3 sourceXyz(Rgb c) {
    return apply(srgbToXyz,
                 {srgbDecode(c.r / 255.0), srgbDecode(c.g / 255.0), srgbDecode(c.b / 255.0)});
}

// What a receiver that honours the stream's tags sees for a decoded Y'CbCr sample; nothing
// when the tags name something this test cannot read.
std::optional<Vec3> displayedXyz(const LibavcodecDecoder::ColorDescription& tags, double y,
                                 double cb, double cr) {
    if (tags.matrix != 1) { // BT.709
        return std::nullopt;
    }
    // Limited range puts luma at 16 to 235 and chroma at 16 to 240 around 128, hence 219 and 224.
    // A luma of 126 is then 110/219 = 0.502, the same level as 128 in full range.
    const double ey = tags.fullRange ? y / 255 : (y - 16) / 219;
    const double eb = tags.fullRange ? (cb - 128) / 255 : (cb - 128) / 224;
    const double er = tags.fullRange ? (cr - 128) / 255 : (cr - 128) / 224;
    constexpr double kr = 0.2126, kb = 0.0722;
    const double r = ey + 2 * (1 - kr) * er;
    const double b = ey + 2 * (1 - kb) * eb;
    // Green is not coded on its own. It is what remains of luma once the red and blue shares are
    // taken out, as the three weights add up to 1.
    const double g = (ey - kr * r - kb * b) / (1 - kr - kb);
    // Screen content coded with the BT.709 transfer is shown on the display's own sRGB curve,
    // as for the sRGB transfer itself (IEC 61966-2-1).
    if (tags.transfer != 1 && tags.transfer != 13) {
        return std::nullopt;
    }
    const auto linear = [](double v) {
        // Rounding and coding loss can push a channel just outside the range: limited-range white
        // with Cr at 129 gives a red of about 1.007.
        return srgbDecode(std::clamp(v, 0.0, 1.0));
    };
    const Vec3 rgb{linear(r), linear(g), linear(b)};
    // The same RGB means a different colour under each set of primaries, so this choice decides
    // whether a wrongly tagged stream shows up as a colour error.
    if (tags.primaries == 1) { // BT.709, the sRGB primaries
        return apply(srgbToXyz, rgb);
    }
    if (tags.primaries == 12) { // SMPTE EG 432-1, P3 with the D65 white
        return apply(p3ToXyz, rgb);
    }
    return std::nullopt;
}

struct Patch {
    const char* name;
    Rgb colour;
};
// Eight patches of 160 x 240 over the 640 x 480 screen.
const std::array<Patch, 8> patches{{
    {"red", {255, 0, 0}},
    {"green", {0, 255, 0}},
    {"blue", {0, 0, 255}},
    {"skin", {224, 172, 150}},
    {"dark grey", {48, 48, 48}},
    {"mid grey", {128, 128, 128}},
    {"light grey", {200, 200, 200}},
    {"white", {255, 255, 255}},
}};

// Clears the render node found by the probe, so that what the factory is told does not depend on
// whether the machine has a GPU device.
std::shared_ptr<platform::encode::LibavcodecSessionFactory> x264Factory() {
    auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
    machine.hasRenderNode = false;
    return std::make_shared<platform::encode::LibavcodecSessionFactory>(machine);
}

class CaptureColorTest : public ::testing::TestWithParam<protocol::ColorProfile> {
protected:
    void SetUp() override {
        Painter painter(server.display());
        // Column i % 4 and row i / 4: patch 6, the light grey, starts at (320, 240).
        for (std::size_t i = 0; i < patches.size(); ++i) {
            painter.fill(static_cast<int>(i % 4) * 160, static_cast<int>(i / 4) * 240, 160, 240,
                         patches[i].colour);
        }
        // The bottom right corner lies outside every block that the test samples.
        painter.movePointer(639, 479);
        ActiveDisplayInfo root;
        root.displayID = 1;
        root.uuid = "ROOT";
        root.bounds = {0, 0, 640, 480};
        root.pixelWidth = 640;
        root.pixelHeight = 480;
        root.isMain = true;
        displays.list = {root};
    }

    // One captured frame of the screen at the output size, in the profile.
    CapturedFrame capture(std::int64_t width, std::int64_t height) {
        PlatformScreenCaptureEngine engine(backend, displays, executor, platform::Clock::system());
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<CapturedFrame> frame;
        // Two levels: the outer one is empty until the start callback has run, the inner one holds
        // an error if the start failed. Success is a set outer value with an empty inner one.
        std::optional<std::optional<ScreenCaptureError>> started;
        ScreenCaptureEngine::StartRequest request;
        request.displayID = 1;
        request.width = width;
        request.height = height;
        request.colorProfile = GetParam();
        request.showsCursor = false;
        engine.startStream(
            request, nullptr,
            [&](const CapturedFrame& f) {
                const std::scoped_lock lock(mutex);
                // Keeps the first frame only; later ones must not replace it while the loop is
                // finishing.
                if (!frame) {
                    frame = f;
                    arrived.notify_all();
                }
            },
            [&](std::optional<ScreenCaptureError> e) { started = std::move(e); });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            // The executor does its work only when it is run, so the loop has to drive it. This
            // comes before the lock is taken, because a frame callback run from here locks the
            // same mutex, which is not recursive.
            executor.runUntilIdle();
            std::unique_lock lock(mutex);
            if (frame || (started && started->has_value())) {
                break;
            }
            arrived.wait_for(lock, 5ms);
        }
        engine.stopStream();
        // The callbacks refer to locals of this function, so work still queued after the stop is
        // run while those are alive.
        executor.runUntilIdle();
        EXPECT_TRUE(started && !started->has_value());
        const std::scoped_lock lock(mutex);
        // With no frame in time this is an empty one, which the caller's check on the image
        // catches.
        return frame.value_or(CapturedFrame{});
    }

    // The order of these members matters: the backend is built from the server's display and,
    // being declared later, is destroyed before the server.
    testsupport::XvfbServer server{"640x480x24"};
    platform::capture::X11CaptureBackend backend{server.display()};
    platform::ManualExecutor executor;
    FakeDisplayManager displays;
};

TEST_P(CaptureColorTest, EveryPatchArrivesAsItsSourceColourByTheStreamsOwnTags) {
    // The first size is that of the screen; the second makes the picture half as large, so scaling
    // is covered as well.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{320, 240}}) {
        SCOPED_TRACE(width);
        const auto frame = capture(width, height);
        ASSERT_TRUE(frame.image);

        test::PacketSink sink;
        platform::ManualExecutor idle;
        RealTimeVideoEncoder encoder{x264Factory(), {2, 1}, idle, idle.clock()};
        VideoEncoder::SessionRequest request;
        request.width = static_cast<std::int32_t>(width);
        request.height = static_cast<std::int32_t>(height);
        request.preferredCodec = protocol::VideoCodec::h264;
        // A generous rate for so small a picture, so that coding loss uses up little of the
        // allowed difference.
        request.bitrateMbps = 40;
        request.colorProfile = GetParam();
        request.onEncodedPacket = [&](protocol::VideoFramePacket p) {
            sink.add(std::move(p));
        };
        encoder.configureSession(std::move(request));
        // The generation is read after configureSession, so the frame is submitted under the
        // session just set up.
        ASSERT_TRUE(encoder.submitFrame(pictureOf(frame), 1, false, encoder.generation()));
        ASSERT_TRUE(sink.waitFor(1));
        const auto packets = sink.packets();
        const auto payload = std::get<simipad::VideoPayload>(simipad::readVideoPayload(packets[0]));
        LibavcodecDecoder decoder(platform::encode::Codec::h264);
        const auto picture = decoder.decode(payload.parameterSets, payload.units);
        ASSERT_TRUE(picture);
        const auto tags = decoder.colorDescription();
        // displayedXyz accepts either set of primaries, so a P3 request answered with a consistent
        // sRGB stream would pass the colour check; only this line would notice.
        EXPECT_EQ(tags.primaries, GetParam() == protocol::ColorProfile::displayP3 ? 12 : 1);

        for (std::size_t i = 0; i < patches.size(); ++i) {
            // The mean of a block in the middle of the patch, away from its edges.
            const int cx = static_cast<int>((i % 4) * width / 4 + width / 8);
            // At 320 x 240, patch 5 has its centre at (120, 180): 80 + 40 across and 120 + 60
            // down.
            const int cy = static_cast<int>((i / 4) * height / 2 + height / 4);
            double y = 0, cb = 0, cr = 0;
            int n = 0;
            // Each chroma sample covers 2 x 2 luma samples. The centres are even, so steps of two
            // visit each chroma sample of the block once, 64 in all.
            for (int r = cy - 8; r < cy + 8; r += 2) {
                for (int c = cx - 8; c < cx + 8; c += 2) {
                    // Rows are found by the stride, not the width, since a decoded row may be
                    // padded.
                    y += picture->planes[0][static_cast<std::size_t>(r * picture->stride(0) + c)];
                    const auto at = static_cast<std::size_t>((r / 2) * picture->stride(1) + c / 2);
                    cb += picture->planes[1][at];
                    cr += picture->planes[2][at];
                    ++n;
                }
            }
            const auto shown = displayedXyz(tags, y / n, cb / n, cr / n);
            ASSERT_TRUE(shown) << "primaries " << tags.primaries << " transfer " << tags.transfer
                               << " matrix " << tags.matrix;
            EXPECT_LT(deltaE2000(lab(sourceXyz(patches[i].colour)), lab(*shown)), 2.0)
                << patches[i].name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothProfiles, CaptureColorTest,
    ::testing::Values(protocol::ColorProfile::sRGB, protocol::ColorProfile::displayP3),
    [](const auto& info) {
        // The name becomes part of the test's name, where GoogleTest accepts only letters, digits
        // and underscores, and it has to be unique.
        return std::string(info.param == protocol::ColorProfile::displayP3 ? "displayP3" : "sRGB");
    });

} // namespace
} // namespace slatewick::pipeline
