#pragma once

#include "platform/Clock.hpp"
#include "protocol/PencilInputPacket.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace slatewick::transport {

// Bounded hand-off from a control receive loop (which must never wait) to one consumer.
// Entries that waited longer than the maximum age are dropped instead of delivered; the
// wake-up signal keeps at most one pending wake-up.
template <typename Item> class ControlInbox {
public:
    // Nanoseconds of the continuous clock.
    using Instant = std::uint64_t;
    using Duration = std::chrono::nanoseconds;

    static constexpr std::size_t maxEntries = 512;
    static constexpr std::int64_t maxBytes = 2097152;
    // Pencil motion is coalesced only once this many entries are waiting.
    static constexpr std::size_t coalescingThreshold = 64;

    struct Entry {
        Item value;
        std::int64_t bytes = 0;
        Instant received{};
        bool expires = true;
        std::optional<protocol::PencilInputPacket> motion;
        std::uint64_t generation = 0;
    };

    ControlInbox(Duration maxAge, const platform::Clock& clock)
        : clock_(clock), delivered_(clock.continuousNow()), maxAge_(maxAge) {}

    ControlInbox(const ControlInbox&) = delete;
    ControlInbox& operator=(const ControlInbox&) = delete;

    bool append(Entry entry) { return admit(std::move(entry), false); }

    // The client's variant: under load a new move/hoverMove sample replaces the newest waiting
    // sample of the same kind, so a slow consumer loses intermediate motion but never a
    // stroke's start, end or button change.
    bool appendCoalescingMotion(Entry entry) { return admit(std::move(entry), true); }

    // Blocks until an entry is available, the inbox is finished and drained, or `stop` is
    // requested. onExpired is called (without the lock) once per entry dropped for age.
    std::optional<Item> nextEntry(const std::function<void()>& onExpired,
                                  std::stop_token stop = {}) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        for (;;) {
            std::optional<Entry> taken;
            {
                std::unique_lock guard(lock_);
                if (entries_.empty()) {
                    if (signalEnded_) {
                        return std::nullopt;
                    }
                    if (!signalPending_) {
                        signalCondition_.wait(guard, stop,
                                              [this] { return signalPending_ || signalEnded_; });
                    }
                    if (stop.stop_requested()) {
                        // A cancelled waiter ends the signal for good.
                        signalEnded_ = true;
                        return std::nullopt;
                    }
                    if (!signalPending_) {
                        return std::nullopt;
                    }
                    signalPending_ = false;
                    continue;
                }
                taken = std::move(entries_.front());
                entries_.pop_front();
                bytes_ -= taken->bytes;
                delivered_ = taken->received;
                deliveredGeneration_ = taken->generation;
            }
            if (!taken->expires || !isStale(taken->received)) {
                return std::move(taken->value);
            }
            if (onExpired) {
                onExpired();
            }
            if (stop.stop_requested()) {
                return std::nullopt;
            }
        }
    }

    void removeAll() {
        std::lock_guard guard(lock_);
        entries_.clear();
        bytes_ = 0;
    }

    // With `discardPending`, the waiting entries go in the same locked step, so that no entry
    // appended between emptying and finishing is still handed out afterwards.
    void finish(bool discardPending = false) {
        std::lock_guard guard(lock_);
        if (discardPending) {
            entries_.clear();
            bytes_ = 0;
        }
        finished_ = true;
        signalEnded_ = true;
        signalCondition_.notify_all();
    }

    Instant delivered() const {
        std::lock_guard guard(lock_);
        return delivered_;
    }

    std::uint64_t deliveredGeneration() const {
        std::lock_guard guard(lock_);
        return deliveredGeneration_;
    }

    std::size_t count() const {
        std::lock_guard guard(lock_);
        return entries_.size();
    }

    std::int64_t byteCount() const {
        std::lock_guard guard(lock_);
        return bytes_;
    }

private:
    bool isStale(Instant received) const {
        const Instant current = clock_.continuousNow();
        return current > received &&
               current - received > static_cast<std::uint64_t>(maxAge_.count());
    }

    static bool coalesces(const protocol::PencilInputPacket& queued,
                          const protocol::PencilInputPacket& incoming) {
        using protocol::PencilEventType;
        return (incoming.eventType == PencilEventType::move ||
                incoming.eventType == PencilEventType::hoverMove) &&
               incoming.eventType == queued.eventType && incoming.toolType == queued.toolType &&
               incoming.buttonMask == queued.buttonMask;
    }

    bool admit(Entry entry, bool coalesceMotion) {
        std::lock_guard guard(lock_);
        if (finished_) {
            return false;
        }
        std::size_t count = entries_.size();
        std::int64_t bytes = bytes_;
        bool replaceNewest = false;
        if (coalesceMotion && entry.motion && count >= coalescingThreshold) {
            const Entry& newest = entries_.back();
            if (newest.motion && coalesces(*newest.motion, *entry.motion)) {
                replaceNewest = true;
                --count;
                bytes -= newest.bytes;
            }
        }
        // Limits are checked before the replaced sample goes, so a refusal loses nothing.
        if (count >= maxEntries || bytes + entry.bytes > maxBytes) {
            return false;
        }
        if (replaceNewest) {
            entries_.pop_back();
        }
        bytes_ = bytes;
        bytes_ += entry.bytes;
        entries_.push_back(std::move(entry));
        signalPending_ = true;
        signalCondition_.notify_one();
        return true;
    }

    const platform::Clock& clock_;
    mutable std::mutex lock_;
    std::condition_variable_any signalCondition_;
    std::deque<Entry> entries_;
    std::int64_t bytes_ = 0;
    bool finished_ = false;
    Instant delivered_;
    std::uint64_t deliveredGeneration_ = 0;
    bool signalPending_ = false;
    bool signalEnded_ = false;
    const Duration maxAge_;
};

} // namespace slatewick::transport
