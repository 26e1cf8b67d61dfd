#include "platform/fake/ManualExecutor.hpp"

#include "platform/Log.hpp"

#include <exception>
#include <stdexcept>

namespace slatewick::platform {

namespace {

// A test whose work keeps re-posting itself for "now" would otherwise never return.
constexpr std::size_t runawayLimit = 1'000'000;

} // namespace

void ManualExecutor::post(Work work) {
    postAfter(Duration::zero(), std::move(work));
}

Timer ManualExecutor::postAfter(Duration delay, Work work) {
    auto state = std::make_shared<Timer::State>();
    const std::lock_guard lock(mutex_);
    const auto offset = delay > Duration::zero() ? static_cast<std::uint64_t>(delay.count()) : 0;
    items_.emplace(Key{clock_.uptimeNow() + offset, nextSequence_++}, Item{state, std::move(work)});
    return Timer(std::move(state));
}

bool ManualExecutor::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

bool ManualExecutor::runOne(std::uint64_t limit) {
    Item item;
    {
        const std::lock_guard lock(mutex_);
        dropCancelled();
        if (items_.empty() || items_.begin()->first.first > limit) {
            return false;
        }
        auto node = items_.extract(items_.begin());
        const std::uint64_t due = node.key().first;
        const std::uint64_t now = clock_.uptimeNow();
        if (due > now) {
            clock_.advance(Duration(due - now));
        }
        item = std::move(node.mapped());
    }
    if (item.timer->tryFire()) {
        try {
            item.work();
        } catch (const std::exception& e) {
            Log("com.tallowfen.slatewicknova", "MainExecutor")
                .fault("main-thread work threw: {}", e.what());
        } catch (...) {
            Log("com.tallowfen.slatewicknova", "MainExecutor")
                .fault("main-thread work threw a non-standard exception");
        }
    }
    return true;
}

void ManualExecutor::dropCancelled() {
    for (auto it = items_.begin(); it != items_.end();) {
        it = it->second.timer->isPending() ? std::next(it) : items_.erase(it);
    }
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t count = 0;
    while (runOne(clock_.uptimeNow())) {
        if (++count > runawayLimit) {
            throw std::runtime_error("ManualExecutor: work keeps posting work for now");
        }
    }
    return count;
}

std::size_t ManualExecutor::advance(Duration by) {
    const std::uint64_t target = clock_.uptimeNow() + static_cast<std::uint64_t>(by.count());
    std::size_t count = 0;
    while (runOne(target)) {
        if (++count > runawayLimit) {
            throw std::runtime_error("ManualExecutor: work keeps posting work for now");
        }
    }
    const std::uint64_t now = clock_.uptimeNow();
    if (target > now) {
        clock_.advance(Duration(target - now));
    }
    return count;
}

std::size_t ManualExecutor::advanceToNext() {
    const auto delay = nextDelay();
    return delay ? advance(*delay) : 0;
}

std::size_t ManualExecutor::pendingCount() const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [key, item] : items_) {
        count += item.timer->isPending() ? 1 : 0;
    }
    return count;
}

std::optional<MainExecutor::Duration> ManualExecutor::nextDelay() const {
    const std::lock_guard lock(mutex_);
    for (const auto& [key, item] : items_) {
        if (item.timer->isPending()) {
            const std::uint64_t now = clock_.uptimeNow();
            return Duration(key.first > now ? key.first - now : 0);
        }
    }
    return std::nullopt;
}

} // namespace slatewick::platform
