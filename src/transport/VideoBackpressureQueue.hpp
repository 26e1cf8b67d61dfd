#pragma once

#include "protocol/VideoFramePacket.hpp"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>

namespace slatewick::transport {

// Hand-off between the encoder and the video write loop. The producer never waits: when the
// queue is full the oldest non-key frame (or, if all are key frames, the oldest frame) is
// evicted. One consumer blocks in dequeueFrame until a frame or close arrives.
class VideoBackpressureQueue {
public:
    explicit VideoBackpressureQueue(std::int64_t capacity);

    VideoBackpressureQueue(const VideoBackpressureQueue&) = delete;
    VideoBackpressureQueue& operator=(const VideoBackpressureQueue&) = delete;

    // True exactly when an older frame was evicted to make room.
    bool enqueueFrame(protocol::VideoFramePacket frame);
    // Blocks until a frame or close; nothing means the queue was closed and the consumer stops.
    std::optional<protocol::VideoFramePacket> dequeueFrame();
    void close();

    std::uint64_t droppedCount() const;
    std::int64_t pendingCount() const;
    std::int64_t capacity() const { return capacity_; }

private:
    mutable std::mutex lock_;
    std::counting_semaphore<> semaphore_{0};
    const std::int64_t capacity_;
    std::deque<protocol::VideoFramePacket> queue_;
    bool isClosed_ = false;
    std::uint64_t droppedCount_ = 0;
};

} // namespace slatewick::transport
