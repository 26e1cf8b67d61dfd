/*
 * Checks how a KeyboardStream queues text and shortcuts, refuses what exceeds its limits and
 * decides at typing time whether an item may still go out. The fixture's hook on the recording
 * keyboard blocks typing while `holding` is set, so a test can fill the queue or change the
 * conditions first. A test then calls release(), waits with eventually() for the queue to drain
 * and compares what the keyboard recorded.
 */
#include "session/KeyboardStream.hpp"

#include "input/fake/RecordingKeyboardEventInjector.hpp"
#include "platform/fake/LogCapture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

// Polls every millisecond and gives up after 30 s, so a stuck stream fails the test instead of
// hanging it. The predicate is tested before the deadline, hence at least once.
bool eventually(const std::function<bool()>& predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class KeyboardStreamTest : public ::testing::Test {
protected:
    KeyboardStreamTest() {
        // Blocks the typing thread until release(). Once `holding` is false the wait returns at
        // once; the timeout keeps a forgotten release from blocking forever.
        keyboard.beforeSlice = [this] {
            std::unique_lock guard(lock);
            changed.wait_for(guard, 30s, [&] { return !holding; });
        };
    }
    // Runs before the members are destroyed, so the stream is not torn down while its typing still
    // waits in the hook.
    ~KeyboardStreamTest() override { release(); }

    void release() {
        {
            // Changed under the lock, so a waiter cannot miss the notification between testing
            // `holding` and going to sleep.
            const std::lock_guard guard(lock);
            holding = false;
        }
        changed.notify_all();
    }

    bool submitText(std::size_t bytes) {
        return stream.submit(KeyboardStream::Text{std::string(bytes, 'a')}, {});
    }

    platform::LogCapture log;
    std::mutex lock;
    std::condition_variable changed;
    bool holding = true;
    input::RecordingKeyboardEventInjector keyboard;
    // Declared last and so destroyed first: the keyboard, mutex and condition variable that its
    // typing uses outlive it.
    KeyboardStream stream{keyboard};
};

TEST_F(KeyboardStreamTest, WaitingTextIsBoundedAndAFloodIsLoggedOncePerBurst) {
    // Too long, which is no burst: the flood after it is still told.
    EXPECT_FALSE(submitText(input::KeyboardEventInjector::maxTextBytes + 1));
    constexpr std::size_t text = 200'000;
    constexpr std::size_t fits = KeyboardStream::maxWaitingBytes / text;
    // The first text is taken up by the stream at once and held there: it still counts.
    for (std::size_t i = 0; i < fits; ++i) {
        ASSERT_TRUE(submitText(text)) << i;
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(submitText(text));
        EXPECT_FALSE(submitText(1));
    }
    EXPECT_LE(stream.waitingTextBytes(), KeyboardStream::maxWaitingBytes);
    // One text over the size limit, then 50 rounds of two refusals: 1 + 50 * 2 = 101.
    EXPECT_EQ(stream.refusedTexts(), 101u);
    EXPECT_EQ(log.count("faster than it can be typed"), 1u);
    // Keys are not text: they still queue behind it.
    EXPECT_TRUE(stream.submit(KeyboardStream::Shortcut{36, {}, 0}, {}));

    release();
    ASSERT_TRUE(eventually([&] { return stream.waitingItems() == 0; }));
    EXPECT_EQ(keyboard.sequence(), std::string(fits * text, 'a') + "[key 36 phase 0]");

    // Drained: text is taken again, and the next flood is a burst of its own.
    EXPECT_TRUE(submitText(1));
    // The queue must be empty before holding again, or this one byte could still count towards the
    // limit filled below.
    ASSERT_TRUE(eventually([&] { return stream.waitingItems() == 0; }));
    {
        const std::lock_guard guard(lock);
        holding = true;
    }
    // One-byte texts, so that the number of waiting texts is the limit reached, not their bytes.
    for (std::size_t i = 0; i < KeyboardStream::maxWaitingTexts; ++i) {
        ASSERT_TRUE(submitText(1)) << i;
    }
    EXPECT_FALSE(submitText(1));
    EXPECT_EQ(log.count("faster than it can be typed"), 2u);
}

TEST_F(KeyboardStreamTest, ATextOverTheSizeLimitIsRefusedWholeAndOneAtTheLimitIsTyped) {
    release();
    EXPECT_FALSE(submitText(input::KeyboardEventInjector::maxTextBytes + 1));
    EXPECT_TRUE(submitText(input::KeyboardEventInjector::maxTextBytes));
    ASSERT_TRUE(eventually([&] { return stream.waitingItems() == 0; }));
    EXPECT_EQ(keyboard.typed().size(), input::KeyboardEventInjector::maxTextBytes);
    // Too long is not a flood.
    EXPECT_EQ(log.count("faster than it can be typed"), 0u);
}

TEST_F(KeyboardStreamTest, EachItemIsCheckedWhenItsTurnComes) {
    std::atomic<bool> senderRunning{true};
    const auto sender = [&] {
        return senderRunning.load();
    };
    const KeyboardStream::Application paint{4242, "com.example.paint", "Paint"};
    stream.setApplication(paint);
    struct Case {
        const char* name;
        std::function<void()> between;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"nothing happens", [] {}, "ab[key 36 phase 0]"},
        {"earlier input refused", [&] { stream.refuseEarlier(); }, ""},
        {"the sender stopped", [&] { senderRunning = false; }, ""},
        {"another application",
         [&] {
             stream.setApplication({4343, "com.example.mail", "Mail"});
         },
         ""},
        // What is known stands for the process where the desktop names none.
        {"the application became unknown",
         [&] {
             stream.setApplication({{}, "", "General"});
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases change the application and stop the sender, so both are restored before
        // each submit.
        stream.setApplication(paint);
        senderRunning = true;
        {
            const std::lock_guard guard(lock);
            holding = true;
        }
        // The recording grows across cases, so each compares against what was there before; an
        // expected "" means that neither the text nor the key was typed.
        const auto before = keyboard.sequence();
        ASSERT_TRUE(stream.submit(KeyboardStream::Text{"ab"}, sender));
        ASSERT_TRUE(stream.submit(KeyboardStream::Shortcut{36, {}, 0}, sender));
        c.between();
        release();
        ASSERT_TRUE(eventually([&] { return stream.waitingItems() == 0; }));
        EXPECT_EQ(keyboard.sequence(), before + c.expected);
    }
}

} // namespace
} // namespace slatewick::session
