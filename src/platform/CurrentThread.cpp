#include "platform/CurrentThread.hpp"

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace slatewick::platform {

namespace {

constexpr std::size_t threadNameLimit = 15;
constexpr int niceMaximum = 19;

} // namespace

std::string threadNameForLabel(std::string_view label) {
    if (label.size() <= threadNameLimit) {
        return std::string(label);
    }
    std::string_view name;
    for (auto before = std::string_view::npos;;) {
        const auto dot = label.rfind('.', before);
        if (dot == std::string_view::npos) {
            break;
        }
        const auto tail = label.substr(dot + 1);
        if (tail.size() > threadNameLimit) {
            break;
        }
        if (!tail.empty()) {
            name = tail;
        }
        if (dot == 0) {
            break;
        }
        before = dot - 1;
    }
    if (name.empty()) {
        name = label.substr(label.size() - threadNameLimit);
    }
    return std::string(name);
}

std::optional<int> niceIncrement(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::unspecified:
        return std::nullopt;
    case QualityOfService::userInteractive:
        return 0;
    case QualityOfService::userInitiated:
        return 5;
    case QualityOfService::defaultLevel:
        return 7;
    case QualityOfService::utility:
        return 10;
    case QualityOfService::background:
        return 15;
    }
    return std::nullopt;
}

void applyQualityOfService(QualityOfService qos) {
    const auto increment = niceIncrement(qos);
    if (!increment) {
        return;
    }
    // With PRIO_PROCESS Linux takes a thread id, and the main thread's is the process id.
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (base == -1 && errno != 0) {
        base = 0;
    }
    const int nice = std::min(base + *increment, niceMaximum);
    // Fails without privilege when the thread inherited a lower priority; then it keeps that.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

void configureCurrentThread(std::string_view label, QualityOfService qos) {
    // The priority first: whoever finds the thread by its name sees it already applied.
    applyQualityOfService(qos);
    pthread_setname_np(pthread_self(), threadNameForLabel(label).c_str());
}

void releaseThread(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

} // namespace slatewick::platform
