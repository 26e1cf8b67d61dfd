#pragma once

#include <chrono>
#include <string_view>

namespace slatewick::platform {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

// One entry as a sink sees it; the views live only for the duration of the write.
struct LogRecord {
    std::chrono::system_clock::time_point time;
    LogLevel level;
    std::string_view subsystem;
    std::string_view category;
    std::string_view message;
};

// Where log entries go: the system sink (stderr and journald) or a test capture.
// Called from any thread; write must not throw.
class LogSink {
public:
    virtual ~LogSink() = default;

    virtual bool accepts(LogLevel level) const = 0;
    virtual void write(const LogRecord& record) noexcept = 0;
};

} // namespace slatewick::platform
