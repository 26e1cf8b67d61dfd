#include "platform/Log.hpp"

#include "platform/SystemLogSink.hpp"

#include <mutex>

namespace slatewick::platform {

namespace {

std::mutex sinkMutex;
std::shared_ptr<LogSink> currentSink;

std::shared_ptr<LogSink> systemSink() {
    static const std::shared_ptr<LogSink> sink = std::make_shared<SystemLogSink>();
    return sink;
}

} // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "unknown";
}

Log::Log(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Log::enabled(LogLevel level) const {
    return sink()->accepts(level);
}

void Log::write(LogLevel level, std::string_view message) const noexcept {
    try {
        const auto target = sink();
        if (target->accepts(level)) {
            target->write(
                LogRecord{std::chrono::system_clock::now(), level, subsystem_, category_, message});
        }
    } catch (...) {
        // Logging never takes the caller down.
    }
}

std::shared_ptr<LogSink> Log::setSink(std::shared_ptr<LogSink> sink) {
    const std::lock_guard lock(sinkMutex);
    auto previous = currentSink ? std::move(currentSink) : systemSink();
    currentSink = std::move(sink);
    return previous;
}

std::shared_ptr<LogSink> Log::sink() {
    {
        const std::lock_guard lock(sinkMutex);
        if (currentSink) {
            return currentSink;
        }
    }
    return systemSink();
}

} // namespace slatewick::platform
