#include "transport/VideoBackpressureQueue.hpp"

#include <algorithm>

namespace slatewick::transport {

namespace {

bool isKeyFrame(const protocol::VideoFramePacket& frame) {
    return frame.flags.contains(protocol::VideoFrameFlags::keyframe);
}

} // namespace

VideoBackpressureQueue::VideoBackpressureQueue(std::int64_t capacity)
    : capacity_(capacity < 2 ? 1 : capacity) {}

bool VideoBackpressureQueue::enqueueFrame(protocol::VideoFramePacket frame) {
    bool dropped = false;
    {
        std::lock_guard guard(lock_);
        if (isClosed_) {
            return false;
        }
        if (static_cast<std::int64_t>(queue_.size()) >= capacity_) {
            auto victim = std::find_if(queue_.begin(), queue_.end(),
                                       [](const auto& waiting) { return !isKeyFrame(waiting); });
            if (victim == queue_.end()) {
                victim = queue_.begin();
            }
            queue_.erase(victim);
            ++droppedCount_;
            dropped = true;
        }
        queue_.push_back(std::move(frame));
    }
    if (!dropped) {
        semaphore_.release();
    }
    return dropped;
}

std::optional<protocol::VideoFramePacket> VideoBackpressureQueue::dequeueFrame() {
    semaphore_.acquire();
    std::unique_lock guard(lock_);
    if (queue_.empty()) {
        const bool closed = isClosed_;
        guard.unlock();
        // Closing stays sticky: hand the permit on so no later call can block on a dead queue.
        if (closed) {
            semaphore_.release();
        }
        return std::nullopt;
    }
    auto frame = std::move(queue_.front());
    queue_.pop_front();
    return frame;
}

void VideoBackpressureQueue::close() {
    {
        std::lock_guard guard(lock_);
        isClosed_ = true;
        queue_.clear();
    }
    semaphore_.release();
}

std::uint64_t VideoBackpressureQueue::droppedCount() const {
    std::lock_guard guard(lock_);
    return droppedCount_;
}

std::int64_t VideoBackpressureQueue::pendingCount() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(queue_.size());
}

} // namespace slatewick::transport
