#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/fake/FakeDisplayManager.hpp"
#include "platform/capture/fake/FakeCaptureBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::pipeline {
namespace {

using namespace std::chrono_literals;
using platform::capture::CaptureRect;
using platform::capture::FakeCaptureBackend;
using Code = ScreenCaptureError::Code;

constexpr std::uint32_t displayID = 7;

ActiveDisplayInfo display1512x982() {
    ActiveDisplayInfo d;
    d.displayID = displayID;
    d.uuid = "D-7";
    d.bounds = {100, 50, 1512, 982};
    d.pixelWidth = 1512;
    d.pixelHeight = 982;
    d.isMain = true;
    return d;
}

class EngineTest : public ::testing::Test {
protected:
    platform::ManualExecutor executor;
    FakeDisplayManager displays;
    FakeCaptureBackend backend;
    std::unique_ptr<PlatformScreenCaptureEngine> engine =
        std::make_unique<PlatformScreenCaptureEngine>(backend, displays, executor,
                                                      executor.clock());
    platform::PixelBufferPool pool;
    platform::PixelBuffer image = pool.acquire(64, 32, platform::PixelFormat::nv12);

    std::vector<std::optional<ScreenCaptureError>> results;
    std::vector<std::uint64_t> frames;
    std::vector<std::string> events; // first-frame and frame calls in order
    std::vector<std::optional<CaptureStopError>> stops;

    void SetUp() override {
        displays.list = {display1512x982()};
        engine->setStopHandler([this](std::optional<CaptureStopError> e) { stops.push_back(e); });
    }

    ScreenCaptureEngine::FirstFrameHandler firstFrameRecorder(std::string name = "first") {
        return [this, name](std::uint64_t ts) {
            events.push_back(name + "@" + std::to_string(ts));
        };
    }

    void start(ScreenCaptureEngine::StartRequest request = defaultRequest()) {
        engine->startStream(
            request, firstFrameRecorder(),
            [this](const CapturedFrame& f) {
                frames.push_back(f.timestampNs);
                events.push_back("frame@" + std::to_string(f.timestampNs));
            },
            [this](std::optional<ScreenCaptureError> e) { results.push_back(e); });
    }

    static ScreenCaptureEngine::StartRequest defaultRequest() {
        ScreenCaptureEngine::StartRequest r;
        r.displayID = displayID;
        r.width = 1512;
        r.height = 982;
        return r;
    }

    // Starts and lets the backend report the stream running.
    FakeCaptureBackend::Record& startLive(ScreenCaptureEngine::StartRequest r = defaultRequest()) {
        start(r);
        executor.runUntilIdle();
        auto& record = *backend.streams.back();
        record.start();
        executor.runUntilIdle();
        return record;
    }

    std::size_t deliver(FakeCaptureBackend::Record& record, bool changed = true) {
        const auto before = frames.size();
        executor.clock().advance(1ms);
        record.deliver(image, changed);
        return frames.size() - before;
    }
};

TEST_F(EngineTest, StartsWithTheRequestedSettingsMadeValid) {
    struct Case {
        std::int64_t width, height, frameRate;
        core::DisplayRect crop;
        std::int64_t expectedWidth, expectedHeight, expectedRate;
        CaptureRect expectedSource;
    };
    const CaptureRect whole{100, 50, 1512, 982};
    const Case cases[] = {
        {1921, 1081, 60, {0, 0, 1, 1}, 1920, 1080, 60, whole},
        {1, 2, 10, {0, 0, 1, 1}, 2, 2, 30, whole},
        // A crop is placed in screen pixels, the display's origin added.
        {800, 600, 60, {0.5, 0.5, 0.5, 0.5}, 800, 600, 60, {856, 541, 756, 491}},
    };
    for (const auto& c : cases) {
        auto r = defaultRequest();
        r.width = c.width;
        r.height = c.height;
        r.frameRate = c.frameRate;
        r.sourceRect = c.crop;
        start(r);
        executor.runUntilIdle();
        const auto& s = backend.streams.back()->settings;
        EXPECT_EQ(s.width, c.expectedWidth);
        EXPECT_EQ(s.height, c.expectedHeight);
        EXPECT_EQ(s.frameRate, c.expectedRate);
        EXPECT_EQ(s.source, c.expectedSource);
        EXPECT_EQ(s.display, whole);
    }
}

TEST_F(EngineTest, LooksTheDisplayUpSixTimesSixtyMillisecondsApart) {
    displays.list.clear();
    start();
    executor.runUntilIdle();
    executor.advance(179ms);
    EXPECT_TRUE(backend.streams.empty());
    displays.list = {display1512x982()};
    executor.advance(1ms); // the fourth lookup, 180 ms after the first
    ASSERT_EQ(backend.streams.size(), 1u);
    backend.streams[0]->start();
    executor.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::nullopt);

    displays.list.clear();
    displays.refreshCount = 0;
    start();
    executor.advance(10s);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1], (ScreenCaptureError{Code::displayNotFound, displayID, {}}));
    EXPECT_EQ(results[1]->text(), "displayNotFound(7)");
    EXPECT_EQ(displays.refreshCount, 5); // re-read before each of the five retries
    EXPECT_TRUE(backend.streams[0]->stopRequested) << "the old stream ends with the new start";
}

TEST_F(EngineTest, AStartOvertakenByAnotherStartOrAStopIsCancelled) {
    // Overtaken while looking the display up.
    displays.list.clear();
    start();
    executor.runUntilIdle();
    displays.list = {display1512x982()};
    start();
    executor.runUntilIdle();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->code, Code::cancelled);
    ASSERT_EQ(backend.streams.size(), 1u);

    // Overtaken after its stream was created but before it reported running.
    start();
    executor.runUntilIdle();
    ASSERT_EQ(backend.streams.size(), 2u);
    EXPECT_TRUE(backend.streams[0]->destroyed);
    backend.streams[1]->start();
    executor.runUntilIdle();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[1]->code, Code::cancelled);
    EXPECT_EQ(results[2], std::nullopt);
    EXPECT_EQ(deliver(*backend.streams[1]), 1u);
    EXPECT_EQ(deliver(*backend.streams[0]), 0u) << "a replaced stream's frames are dropped";

    // A stop during a start.
    start();
    executor.runUntilIdle();
    engine->stopStream();
    executor.runUntilIdle();
    EXPECT_EQ(results.back()->code, Code::cancelled);
    EXPECT_TRUE(backend.streams.back()->destroyed);
    backend.streams.back()->start(); // a late report of the destroyed stream changes nothing
    executor.runUntilIdle();
    EXPECT_EQ(results.size(), 4u);
    EXPECT_TRUE(stops.empty());
}

TEST_F(EngineTest, FailedStartsReportTheirErrorAndKeepNoStream) {
    backend.permission = false;
    start();
    executor.runUntilIdle();
    EXPECT_EQ(results.back()->code, Code::permissionDenied);
    EXPECT_TRUE(backend.streams.empty());

    backend.permission = true;
    start();
    executor.runUntilIdle();
    backend.streams.back()->failStart("no shared memory");
    executor.runUntilIdle();
    EXPECT_EQ(results.back(), (ScreenCaptureError{Code::system, 0, "no shared memory"}));
    EXPECT_TRUE(backend.streams.back()->destroyed);
}

TEST_F(EngineTest, FirstFrameFiresOnceBeforeItsFrameWithTheSameTimestamp) {
    auto& stream = startLive();
    EXPECT_EQ(deliver(stream, false), 0u) << "unchanged pictures are not delivered";
    deliver(stream);
    deliver(stream);
    const std::vector<std::string> expected{"first@2000000", "frame@2000000", "frame@3000000"};
    EXPECT_EQ(events, expected);
}

TEST_F(EngineTest, CoalescesCropChangesAndHoldsFramesUntilTheNewestIsApplied) {
    auto& stream = startLive();
    engine->setDesiredSourceRect({0, 0, 0.5, 0.5}, firstFrameRecorder("crop1"));
    ASSERT_EQ(stream.updates.size(), 1u);
    engine->setDesiredSourceRect({0.5, 0, 0.5, 0.5}, firstFrameRecorder("crop2"));
    engine->setDesiredSourceRect({0.5, 0.5, 0.5, 0.5}, firstFrameRecorder("crop3"));
    EXPECT_EQ(stream.updates.size(), 1u) << "one update in flight at a time";
    EXPECT_EQ(deliver(stream), 0u);
    stream.completeUpdate();
    ASSERT_EQ(stream.updates.size(), 1u);
    EXPECT_EQ(stream.updates[0].settings.source, (CaptureRect{856, 541, 756, 491}))
        << "the newest request is next, the one in between never submitted";
    EXPECT_EQ(deliver(stream), 0u);
    stream.completeUpdate();
    EXPECT_TRUE(stream.updates.empty());
    EXPECT_EQ(deliver(stream), 1u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("crop3@", 0), 0u) << "only the newest first-frame callback runs";
}

TEST_F(EngineTest, ARevertWhileAnUpdateIsInFlightIsSubmittedAsASecondUpdate) {
    auto& stream = startLive();
    engine->setDesiredSourceRect({0, 0, 0.5, 0.5}, nullptr);
    engine->setDesiredSourceRect({0, 0, 1, 1}, nullptr);
    stream.completeUpdate();
    ASSERT_EQ(stream.updates.size(), 1u);
    // Every live update names its crop, also the whole display.
    EXPECT_EQ(stream.updates[0].settings.source, (CaptureRect{100, 50, 1512, 982}));
    EXPECT_EQ(deliver(stream), 0u);
    stream.completeUpdate();
    EXPECT_EQ(deliver(stream), 1u);
}

TEST_F(EngineTest, RetriesAFailedUpdateOnceAndGivesUpThroughTheStopHandler) {
    auto& stream = startLive();
    engine->setDesiredShowsCursor(false);
    stream.completeUpdate("busy");
    ASSERT_EQ(stream.updates.size(), 1u) << "resubmitted silently";
    EXPECT_FALSE(stream.updates[0].settings.showsCursor);
    stream.completeUpdate();
    EXPECT_EQ(deliver(stream), 1u);
    EXPECT_TRUE(stops.empty());

    engine->setDesiredShowsCursor(true);
    stream.completeUpdate("refused");
    stream.completeUpdate("refused again");
    EXPECT_TRUE(stream.updates.empty());
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], (CaptureStopError{false, "refused again"}));
    EXPECT_EQ(deliver(stream), 0u) << "no frame passes after giving up";
    engine->setDesiredShowsCursor(false);
    EXPECT_TRUE(stream.updates.empty()) << "nothing is wanted until the next start";
    EXPECT_FALSE(stream.stopRequested) << "the owner decides whether the stream ends";
}

TEST_F(EngineTest, AFailureOfAReplacedValueDoesNotCountAgainstTheNewerOne) {
    auto& stream = startLive();
    engine->setDesiredSourceRect({0, 0, 0.5, 0.5}, nullptr);
    stream.completeUpdate("fail A");
    ASSERT_EQ(stream.updates.size(), 1u);
    engine->setDesiredSourceRect({0.5, 0.5, 0.5, 0.5}, nullptr);
    stream.completeUpdate("fail A again"); // A failed twice, but B is wanted now
    EXPECT_TRUE(stops.empty());
    ASSERT_EQ(stream.updates.size(), 1u);
    EXPECT_EQ(stream.updates[0].settings.source, (CaptureRect{856, 541, 756, 491}));
    stream.completeUpdate("fail B");
    EXPECT_TRUE(stops.empty());
    stream.completeUpdate();
    EXPECT_EQ(deliver(stream), 1u);
}

TEST_F(EngineTest, RequestsWithoutALiveStream) {
    // Before the stream reports running only the wish changes; it is submitted after.
    start();
    executor.runUntilIdle();
    auto& stream = *backend.streams.back();
    engine->setDesiredShowsCursor(false);
    EXPECT_TRUE(stream.updates.empty());
    EXPECT_EQ(deliver(stream), 0u);
    stream.start();
    executor.runUntilIdle();
    ASSERT_EQ(stream.updates.size(), 1u);
    EXPECT_FALSE(stream.updates[0].settings.showsCursor);

    // A late result of a stopped stream is stale and changes nothing.
    engine->stopStream();
    stream.completeUpdate("late");
    EXPECT_TRUE(stops.empty());

    // With no stream, a crop change only replaces the first-frame callback.
    engine->setDesiredSourceRect({0, 0, 0.5, 0.5}, firstFrameRecorder("crop"));
    auto& next = startLive();
    EXPECT_TRUE(next.updates.empty());
    deliver(next);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("first@", 0), 0u) << "the start replaced the crop's callback";
}

TEST_F(EngineTest, AStopByTheSystemEndsTheStreamThroughTheStopHandler) {
    auto& first = startLive();
    auto& second = startLive();
    first.stopBySystem("old stream");
    EXPECT_TRUE(stops.empty()) << "a stop of a replaced stream is ignored";
    second.stopBySystem("X connection failed");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], (CaptureStopError{false, "X connection failed"}));
    EXPECT_EQ(deliver(second), 0u);
    executor.runUntilIdle();
    EXPECT_TRUE(second.destroyed);

    // The user ending the sharing from the desktop is told apart from a failure.
    auto& third = startLive();
    third.stopByUser("The compositor closed the session");
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1], (CaptureStopError{true, "The compositor closed the session"}));
    EXPECT_EQ(deliver(third), 0u);
}

TEST_F(EngineTest, TheStreamCapturesInTheColourProfileItIsStartedWithAndKeepsItLive) {
    using platform::capture::CaptureColorSpace;
    for (const auto& [profile, space] :
         {std::pair{protocol::ColorProfile::sRGB, CaptureColorSpace::sRGB},
          std::pair{protocol::ColorProfile::displayP3, CaptureColorSpace::displayP3}}) {
        auto r = defaultRequest();
        r.colorProfile = profile;
        auto& stream = startLive(r);
        EXPECT_EQ(stream.settings.colorSpace, space);
        engine->setDesiredSourceRect({0, 0, 0.5, 0.5}, nullptr);
        ASSERT_EQ(stream.updates.size(), 1u);
        EXPECT_EQ(stream.updates[0].settings.colorSpace, space);
    }
}

TEST_F(EngineTest, DestroyingTheEngineEndsItsStreamAndLateCallbacksDoNothing) {
    auto& stream = startLive();
    engine->setDesiredShowsCursor(false);
    engine.reset();
    EXPECT_TRUE(stream.stopRequested);
    stream.deliver(image);
    stream.completeUpdate();
    stream.stopBySystem("late");
    executor.runUntilIdle();
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(stops.empty());
}

} // namespace
} // namespace slatewick::pipeline
