#pragma once

#include "platform/capture/CaptureBackend.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace slatewick::bench {

// A capture stream whose frames are only counted, for the benchmarks that time the capture
// itself. The stream goes before the counters it writes.
class CountedCapture {
public:
    CountedCapture(platform::capture::CaptureBackend& backend,
                   const platform::capture::StreamSettings& settings) {
        platform::capture::StreamCallbacks callbacks;
        callbacks.onStarted = [this](std::optional<std::string> error) {
            if (error) {
                std::fprintf(stderr, "capture did not start: %s\n", error->c_str());
            }
            const std::scoped_lock lock(mutex_);
            started_ = true;
            changed_.notify_all();
        };
        callbacks.onFrame = [this](const platform::PixelBuffer&, bool) {
            const std::scoped_lock lock(mutex_);
            ++frames_;
            changed_.notify_all();
        };
        callbacks.onStop = [](std::string) {
        };
        stream_ = backend.startStream(settings, std::move(callbacks));
    }
    CountedCapture(const CountedCapture&) = delete;
    CountedCapture& operator=(const CountedCapture&) = delete;

    // False when the stream has not told its start within the limit.
    bool waitStarted(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return started_; });
    }
    // False when fewer than n frames came within the limit.
    bool waitFrames(int n, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return frames_ >= n; });
    }
    int frames() {
        const std::scoped_lock lock(mutex_);
        return frames_;
    }
    void stop() { stream_.reset(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int frames_ = 0;
    bool started_ = false;
    std::unique_ptr<platform::capture::CaptureStream> stream_;
};

} // namespace slatewick::bench
