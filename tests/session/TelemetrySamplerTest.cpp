#include "session/TelemetrySampler.hpp"

#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

class TelemetrySamplerTest : public ::testing::Test {
public:
    void start() {
        sampler.start(owner, [this] {
            ++published;
            if (onPublish) {
                onPublish();
            }
        });
    }

    platform::ManualExecutor executor;
    TelemetrySampler sampler{executor};
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    int published = 0;
    std::function<void()> onPublish;
};

TEST_F(TelemetrySamplerTest, PublishesAfterEachQuarterSecondNotBefore) {
    start();
    EXPECT_EQ(published, 0);
    executor.advance(249ms);
    EXPECT_EQ(published, 0);
    executor.advance(1ms);
    EXPECT_EQ(published, 1);
    executor.advance(750ms);
    EXPECT_EQ(published, 4);
}

TEST_F(TelemetrySamplerTest, EachWayTheLoopEndsPublishesNothingMore) {
    const struct {
        const char* name;
        std::function<void(TelemetrySamplerTest&)> end;
    } cases[] = {
        {"stopped during the sleep",
         [](TelemetrySamplerTest& t) {
             t.sampler.stop();
         }},
        {"owner released",
         [](TelemetrySamplerTest& t) {
             t.owner.reset();
         }},
        {"stopped by its own publish",
         [](TelemetrySamplerTest& t) {
             t.onPublish = [&t] {
                 t.sampler.stop();
             };
             t.executor.advance(250ms);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner = std::make_shared<int>(0);
        onPublish = nullptr;
        start();
        executor.advance(250ms);
        const int before = published;
        c.end(*this);
        const int atEnd = published;
        executor.advance(2s);
        EXPECT_EQ(published, atEnd);
        EXPECT_LE(atEnd, before + 1);
        EXPECT_FALSE(sampler.isRunning());
        // Nothing keeps ticking in the background.
        EXPECT_FALSE(executor.nextDelay());
    }
}

TEST_F(TelemetrySamplerTest, ARestartReplacesTheLoopAndItsSleep) {
    start();
    executor.advance(200ms);
    // Restarted 50 ms before the old tick: only the new loop publishes, a full interval on.
    start();
    executor.advance(50ms);
    EXPECT_EQ(published, 0);
    executor.advance(200ms);
    EXPECT_EQ(published, 1);
    executor.advance(250ms);
    EXPECT_EQ(published, 2);
}

TEST_F(TelemetrySamplerTest, NothingRunsAfterTheSamplerIsGone) {
    auto own = std::make_unique<TelemetrySampler>(executor);
    own->start(owner, [this] { ++published; });
    own.reset();
    executor.advance(1s);
    EXPECT_EQ(published, 0);
}

} // namespace
} // namespace slatewick::session
