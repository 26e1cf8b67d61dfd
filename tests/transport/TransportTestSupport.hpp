#pragma once

#include "platform/fake/FakeClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace slatewick::transport::testing {

// A fresh directory under /tmp (short, so Unix socket paths fit), removed afterwards.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/swt-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fake clock that lives as long as the process: threads of a finished connection (a writer
// finishing its last write) may still read their clock after the test that made them is gone.
// It only ever moves forward, so tests that share it in one process do not disturb each other.
inline platform::FakeClock& lastingFakeClock() {
    static auto* const clock = new platform::FakeClock(1'000'000'000'000);
    return *clock;
}

// Polls until the predicate holds; false once `limit` has passed without it.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The nice value of every thread of this process with the given name.
inline std::vector<int> niceOfThreadsNamed(const std::string& name) {
    std::vector<int> nices;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (std::getline(comm, taskName) && taskName == name) {
            nices.push_back(
                getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename()))));
        }
    }
    return nices;
}

// Requests a stop on its token once `limit` has passed, unless it is destroyed first: bounds a
// blocking wait that takes a stop token.
class StopAfter {
public:
    explicit StopAfter(std::chrono::milliseconds limit)
        : watchdog_([this, limit](std::stop_token dismissed) {
              std::mutex lock;
              std::condition_variable_any never;
              std::unique_lock guard(lock);
              never.wait_for(guard, dismissed, limit, [] { return false; });
              if (!dismissed.stop_requested()) {
                  stop_.request_stop();
              }
          }) {}

    std::stop_token token() const { return stop_.get_token(); }
    bool expired() const { return stop_.stop_requested(); }

private:
    std::stop_source stop_;
    std::jthread watchdog_; // last: starts once stop_ exists, and is stopped before it goes
};

// Lets a test wait until another thread is blocked in the call it is about to make, instead of
// sleeping for a while and hoping: the thread marks itself right before the call, and the test
// waits until the kernel reports that thread as sleeping.
class BlockingCall {
public:
    // On the thread, right before the blocking call.
    void enter() { thread_ = static_cast<pid_t>(::syscall(SYS_gettid)); }

    // False once `limit` has passed without the thread marked and asleep.
    bool waitUntilBlocked(std::chrono::milliseconds limit) const {
        return eventually([this] { return isAsleep(); }, limit);
    }

private:
    bool isAsleep() const {
        const pid_t thread = thread_.load();
        if (thread == 0) {
            return false;
        }
        // The state follows the parenthesised command name, which may itself hold spaces.
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), {});
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) {
            return false;
        }
        const char state = line[close + 2];
        return state == 'S' || state == 'D';
    }

    std::atomic<pid_t> thread_{0};
};

} // namespace slatewick::transport::testing
