#include "platform/Log.hpp"

#include "platform/NeverDestroyed.hpp"
#include "platform/SystemLogSink.hpp"

#include <mutex>

namespace slatewick::platform {

namespace {

struct Sinks {
    std::mutex mutex;
    std::shared_ptr<LogSink> current;
    const std::shared_ptr<LogSink> system = std::make_shared<SystemLogSink>();
};

// Never destroyed: threads that outlive main() still log while statics are torn down.
Sinks& sinks() {
    static NeverDestroyed<Sinks> sinks;
    return *sinks;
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
    auto& all = sinks();
    const std::lock_guard lock(all.mutex);
    auto previous = all.current ? std::move(all.current) : all.system;
    all.current = std::move(sink);
    return previous;
}

std::shared_ptr<LogSink> Log::sink() {
    auto& all = sinks();
    const std::lock_guard lock(all.mutex);
    return all.current ? all.current : all.system;
}

} // namespace slatewick::platform
