#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/SystemLogSink.hpp"
#include "platform/fake/LogCapture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using slatewick::platform::CapturedLog;
using slatewick::platform::Log;
using slatewick::platform::LogCapture;
using slatewick::platform::LogLevel;
using slatewick::platform::LogRecord;
using slatewick::platform::NeverDestroyed;
using slatewick::platform::SystemLogSink;

TEST(LogTest, CaptureReceivesFormattedEntriesWithTheirOrigin) {
    LogCapture capture;
    const Log log("com.tallowfen.slatewicknova.mac", "USBTransport");
    log.notice("Screen recording={}, input={}", true, false);
    log.error("Encoder property {} rejected ({})", "MaxFrameDelayCount", -12902);
    log.debug("dropped {}", 3);

    const std::vector<CapturedLog> expected{
        {LogLevel::notice, "com.tallowfen.slatewicknova.mac", "USBTransport",
         "Screen recording=true, input=false"},
        {LogLevel::error, "com.tallowfen.slatewicknova.mac", "USBTransport",
         "Encoder property MaxFrameDelayCount rejected (-12902)"},
        {LogLevel::debug, "com.tallowfen.slatewicknova.mac", "USBTransport", "dropped 3"},
    };
    EXPECT_EQ(capture.entries(), expected);
    EXPECT_EQ(capture.count("rejected"), 1u);
}

TEST(LogTest, CaptureRestoresThePreviousSink) {
    const auto before = Log::sink();
    {
        LogCapture outer;
        {
            LogCapture inner;
            Log("s", "c").info("inner");
            EXPECT_EQ(inner.count("inner"), 1u);
        }
        Log("s", "c").info("outer");
        EXPECT_EQ(outer.messages(), std::vector<std::string>{"outer"});
    }
    EXPECT_EQ(Log::sink(), before);
}

std::string readAll(int fd) {
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) {
            return out;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

LogRecord record(LogLevel level, std::string_view message) {
    return LogRecord{std::chrono::system_clock::now(), level, "com.tallowfen.slatewicknova",
                     "Transport", message};
}

TEST(LogTest, SystemSinkWritesStderrLinesAndFiltersByLevel) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    {
        SystemLogSink sink(LogLevel::info, pipeFds[1], "");
        EXPECT_FALSE(sink.accepts(LogLevel::debug));
        EXPECT_TRUE(sink.accepts(LogLevel::info));
        EXPECT_TRUE(sink.accepts(LogLevel::fault));
        sink.write(record(LogLevel::error, "video type=nil error=sendFailed(60)"));
    }
    close(pipeFds[1]);
    const std::string text = readAll(pipeFds[0]);
    close(pipeFds[0]);
    // "2026-12-31 00:40:52.123 error  com.tallowfen.slatewicknova/Transport: ..."
    ASSERT_GE(text.size(), 24u);
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[19], '.');
    EXPECT_NE(
        text.find(
            " error  com.tallowfen.slatewicknova/Transport: video type=nil error=sendFailed(60)\n"),
        std::string::npos)
        << text;
}

TEST(LogTest, SystemSinkSendsNativeJournalDatagrams) {
    char dir[] = "/tmp/slatewick-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/journal";
    const int server = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    {
        SystemLogSink sink(LogLevel::debug, pipeFds[1], path);
        sink.write(record(LogLevel::fault, "two\nlines"));
    }
    close(pipeFds[1]);
    EXPECT_NE(readAll(pipeFds[0]).find("two\nlines"), std::string::npos);
    close(pipeFds[0]);

    std::array<char, 4096> buffer{};
    const ssize_t n = recv(server, buffer.data(), buffer.size(), MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    const std::string datagram(buffer.data(), static_cast<std::size_t>(n));
    const std::string expectedTail = std::string("LOG_SUBSYSTEM=com.tallowfen.slatewicknova\n"
                                                 "LOG_CATEGORY=Transport\n"
                                                 "MESSAGE\n") +
                                     std::string("\x09\0\0\0\0\0\0\0", 8) + "two\nlines\n";
    EXPECT_EQ(datagram.rfind("PRIORITY=2\nSYSLOG_IDENTIFIER=", 0), 0u) << datagram;
    ASSERT_GE(datagram.size(), expectedTail.size());
    EXPECT_EQ(datagram.substr(datagram.size() - expectedTail.size()), expectedTail);

    close(server);
    unlink(path.c_str());
    rmdir(dir);
}

// Built the way the code builds its function-local loggers.
const Log& lateLog() {
    static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova", "LateThread");
    return *log;
}

std::atomic<int> lateEntries{0};

// Runs after the destructors of every static built once it was registered (the sinks and the
// logger above among them) and holds the exit there while the late thread goes on logging.
void waitForLateEntriesThenExit() {
    const int seen = lateEntries.load();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lateEntries.load() < seen + 1000) {
        if (std::chrono::steady_clock::now() > giveUp) {
            _exit(3);
        }
        std::this_thread::yield();
    }
    // Skips the leak check, which would only count what the thread has in flight.
    _exit(0);
}

// Threads still running while the process exits (a receive loop that has not seen its socket
// close, a writer draining its last frame) log while statics are being destroyed. The sink and
// the function-local loggers must still be there for them.
TEST(LogTest, ThreadsLoggingWhileTheProcessExitsFindTheSinkAlive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(waitForLateEntriesThenExit);
            std::thread([] {
                for (int i = 0;; ++i) {
                    // Mostly below the sink's level, so stderr is not flooded; every entry
                    // still goes through the sink.
                    const auto level = i % 64 == 0 ? LogLevel::info : LogLevel::debug;
                    lateLog().write(level, "late entry");
                    Log("com.tallowfen.slatewicknova", "LateThread").write(level, "late");
                    lateEntries.fetch_add(1);
                }
            }).detach();
            while (lateEntries.load() < 100) {
                std::this_thread::yield();
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
