#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/QualityOfService.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace slatewick::platform {

// A labelled serial queue with deadlines: one thread runs posted work in due order (work due
// at the same instant in posting order), on the uptime clock. It offers the MainExecutor
// interface so that a class can take either it or a ManualExecutor; isMainThread answers
// whether the caller runs on this queue. Pending work is dropped at destruction.
class DelayQueue final : public MainExecutor {
public:
    explicit DelayQueue(std::string label, QualityOfService qos = QualityOfService::unspecified);
    ~DelayQueue() override;
    DelayQueue(const DelayQueue&) = delete;
    DelayQueue& operator=(const DelayQueue&) = delete;

    void post(Work work) override;
    Timer postAfter(Duration delay, Work work) override;
    bool isMainThread() const override;

private:
    struct Item {
        std::shared_ptr<Timer::State> timer;
        Work work;
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>; // due uptime, sequence
    void run();

    const std::string label_;
    const QualityOfService qos_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Item> items_;
    std::uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace slatewick::platform
