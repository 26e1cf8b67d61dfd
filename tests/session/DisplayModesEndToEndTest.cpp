// The host on an Xvfb of its own streams an extended display it creates and then a mirrored
// part of the main display to the simulated iPad, over the real capture, encoder and sockets.

#include "DecodedPictureCheck.hpp"
#include "DesktopSessionRig.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace slatewick::session {
namespace {

using pipeline::testing::blue;
using pipeline::testing::green;
using pipeline::testing::red;
using pipeline::testing::white;
using testing::ExpectedArea;

TEST(DisplayModesEndToEndTest, ExtendStreamsTheNewDisplayAndMirrorTheToldPartOfTheMainOne) {
    testing::DesktopSessionRig host({});
    auto& painter = *host.painter;
    // Out of every picture: right of the mirrored part, and on the main display.
    painter.movePointer(1279, 719);
    ASSERT_TRUE(host.startStreaming());

    // Extend: a display of the size the iPad reported, right of the main one, streamed whole.
    // The first rebuild may start before the iPad's identity is read; the size it reports
    // then replaces the display.
    ASSERT_TRUE(host.pump([&] {
        const auto streamed = host.streamedDisplay();
        return streamed && !streamed->isMain && streamed->pixelWidth == 1280;
    }));
    const auto extended = *host.virtualDisplay();
    EXPECT_EQ(extended.pixelWidth, 1280);
    EXPECT_EQ(extended.pixelHeight, 800);
    EXPECT_EQ(extended.bounds, (core::DisplayRect{1280, 0, 1280, 800}));
    EXPECT_FALSE(extended.uuid.starts_with("SESSION-"));
    const auto x = static_cast<int>(extended.bounds.x);
    painter.fill(x, 0, 640, 400, white);
    painter.fill(x + 640, 0, 640, 400, blue);
    painter.fill(x, 400, 640, 400, green);
    painter.fill(x + 640, 400, 640, 400, red);
    const std::vector<ExpectedArea> quadrants = {
        {0.05, 0.05, 0.4, 0.4, white},
        {0.55, 0.05, 0.4, 0.4, blue},
        {0.05, 0.55, 0.4, 0.4, green},
        {0.55, 0.55, 0.4, 0.4, red},
    };
    ASSERT_TRUE(host.pump([&] {
        return testing::pictureShows(host.ipad.decodedPicture(), 1280, 800, quadrants);
    })) << host.ipad.decodedVideo().firstProblem.value_or("no refused frame");
    // The iPad shows an extended display whole; it is told no viewport.
    EXPECT_FALSE(host.lastViewport());

    // Mirror: the virtual display goes, and the iPad gets the centred part of the main display
    // with its own aspect, the part it was told.
    host.switchMode(protocol::DisplayMode::mirror);
    ASSERT_TRUE(host.pump([&] {
        const auto streamed = host.streamedDisplay();
        return streamed && streamed->isMain && !host.virtualDisplay();
    }));
    const auto main = *host.streamedDisplay();
    // Drawn once the screen is back to its size (a resize clears the root window): blue edges
    // the iPad's aspect crops away, red and green halves between.
    painter.fill(0, 0, 64, 720, blue);
    painter.fill(64, 0, 576, 720, red);
    painter.fill(640, 0, 576, 720, green);
    painter.fill(1216, 0, 64, 720, blue);
    const auto mirrorViewport = host.lastViewport();
    ASSERT_TRUE(mirrorViewport);
    EXPECT_EQ(mirrorViewport->displayUUID, main.uuid);
    EXPECT_FLOAT_EQ(mirrorViewport->rectX, 0.05f);
    EXPECT_FLOAT_EQ(mirrorViewport->rectY, 0);
    EXPECT_FLOAT_EQ(mirrorViewport->rectWidth, 0.9f);
    EXPECT_FLOAT_EQ(mirrorViewport->rectHeight, 1);
    const std::vector<ExpectedArea> halves = {
        {0.0, 0.1, 0.04, 0.8, red},
        {0.1, 0.1, 0.35, 0.8, red},
        {0.55, 0.1, 0.35, 0.8, green},
        {0.96, 0.1, 0.04, 0.8, green},
    };
    // 1152 x 720: the told part of the 1280 x 720 display, at its own pixels.
    ASSERT_TRUE(host.pump([&] {
        return testing::pictureShows(host.ipad.decodedPicture(), 1152, 720, halves);
    })) << host.ipad.decodedVideo().firstProblem.value_or("no refused frame");

    const auto decoded = host.ipad.decodedVideo();
    EXPECT_EQ(decoded.refused, 0u) << decoded.firstProblem.value_or("");
    EXPECT_EQ(host.ipad.videoStats().invalid, 0u);
    EXPECT_FALSE(host.coordinator->sessionIssue.get());
}

// The encoder sessions the host opened, with their sizes and when.
class CountedSessions final : public platform::encode::CompressionSessionFactory {
public:
    struct Open {
        std::int64_t width;
        std::int64_t height;
        std::chrono::steady_clock::time_point at;
    };
    explicit CountedSessions(std::shared_ptr<CompressionSessionFactory> inner)
        : inner_(std::move(inner)) {}
    // Only a session that opened counts: a codec the machine lacks is tried and refused first.
    Opened open(const platform::encode::SessionConfig& config) override {
        auto opened = inner_->open(config);
        if (opened.session) {
            const std::lock_guard lock(mutex_);
            opens_.push_back({config.width, config.height, std::chrono::steady_clock::now()});
        }
        return opened;
    }
    std::vector<Open> opens() const {
        const std::lock_guard lock(mutex_);
        return opens_;
    }

private:
    const std::shared_ptr<CompressionSessionFactory> inner_;
    mutable std::mutex mutex_;
    std::vector<Open> opens_;
};

TEST(DisplayModesEndToEndTest, ExtendBuildsItsPipelineOnceAtTheStartAndAtASwitchFromMirror) {
    std::shared_ptr<CountedSessions> sessions;
    testing::DesktopSessionRig::Options options;
    options.decodeVideo = false;
    options.wrapEncoderSessions =
        [&](std::shared_ptr<platform::encode::CompressionSessionFactory> inner) {
            sessions = std::make_shared<CountedSessions>(std::move(inner));
            return sessions;
        };
    testing::DesktopSessionRig host(options);
    // Quiet for a second after the last open: that pipeline stays.
    const auto settled = [&] {
        const auto opens = sessions->opens();
        return !opens.empty() && !host.coordinator->isReconfiguringPipeline.get() &&
               std::chrono::steady_clock::now() - opens.back().at > std::chrono::seconds(1);
    };
    // The iPad's size is known before the session, as its standby link tells it.
    host.coordinator->recordDeviceIdentity({"iPad14,5", 1280, 800}, std::string("SIM-SERIAL"));

    ASSERT_TRUE(host.startStreaming());
    ASSERT_TRUE(host.pump([&] {
        const auto streamed = host.streamedDisplay();
        return streamed && !streamed->isMain && streamed->pixelWidth == 1280 && settled();
    }));
    ASSERT_EQ(sessions->opens().size(), 1u);
    EXPECT_TRUE(host.pump([&] { return host.coordinator->geometryReady(); }));
    EXPECT_EQ(sessions->opens()[0].width, 1280);
    EXPECT_EQ(sessions->opens()[0].height, 800);

    host.switchMode(protocol::DisplayMode::mirror);
    ASSERT_TRUE(host.pump([&] {
        const auto streamed = host.streamedDisplay();
        return streamed && streamed->isMain && !host.virtualDisplay() && settled();
    }));
    const auto beforeSwitch = sessions->opens().size();
    host.switchMode(protocol::DisplayMode::extend);
    ASSERT_TRUE(host.pump([&] {
        const auto streamed = host.streamedDisplay();
        return streamed && !streamed->isMain && settled();
    }));
    EXPECT_EQ(sessions->opens().size() - beforeSwitch, 1u);
    // The one pipeline carries the input too: its geometry is confirmed.
    EXPECT_TRUE(host.pump([&] { return host.coordinator->geometryReady(); }));
    EXPECT_FALSE(host.coordinator->sessionIssue.get());
}

} // namespace
} // namespace slatewick::session
