#include "transport/TransportDiagnostics.hpp"

#include "platform/fake/FakeClock.hpp"
#include "platform/fake/LogCapture.hpp"
#include "transport/DisplayTransportError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace slatewick::transport {
namespace {

constexpr std::uint64_t ms = 1'000'000;

TEST(TransportDiagnostics, WritesAtMostOneEntryPerSecondPerInstance) {
    platform::LogCapture capture;
    platform::FakeClock clock(5'000 * ms);
    TransportDiagnostics diagnostics(clock);
    TransportDiagnostics other(clock);

    EXPECT_TRUE(
        diagnostics.reportError(DisplayTransportError::sendFailed(60), "video", std::nullopt));
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(
        diagnostics.reportError(DisplayTransportError::sendFailed(60), "control", std::nullopt));
    EXPECT_TRUE(other.reportError(DisplayTransportError::disconnected(), "session", std::nullopt));
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(diagnostics.reportError(std::runtime_error("boom"), "control write", std::nullopt));

    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, platform::LogLevel::error);
    EXPECT_EQ(entries[0].subsystem, "com.tallowfen.slatewicknova");
    EXPECT_EQ(entries[0].category, "Transport");
    EXPECT_EQ(entries[0].message, "video type=nil error=sendFailed(60)");
    EXPECT_EQ(entries[1].message, "session type=nil error=disconnected");
    EXPECT_EQ(entries[2].message, "control write type=nil error=\"boom\"");
}

TEST(TransportDiagnostics, NamesTheMessageTypeAndTakesCaughtExceptions) {
    platform::LogCapture capture;
    platform::FakeClock clock;
    TransportDiagnostics diagnostics(clock);
    const auto type = std::optional(protocol::MessageType::pencilInput);
    std::exception_ptr error;
    try {
        throw DisplayTransportError::receiveFailed(54);
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_TRUE(diagnostics.reportError(error, "control", type));
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0], "control type=pencilInput error=receiveFailed(54)");
}

TEST(TransportDiagnostics, ConcurrentReportsLetExactlyOneThrough) {
    platform::LogCapture capture;
    platform::FakeClock clock;
    TransportDiagnostics diagnostics(clock);
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j) {
                if (diagnostics.reportError(DisplayTransportError::disconnected(), "video",
                                            std::nullopt)) {
                    ++written;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(capture.entries().size(), 1u);
    EXPECT_EQ(&TransportDiagnostics::shared(), &TransportDiagnostics::shared());
}

} // namespace
} // namespace slatewick::transport
