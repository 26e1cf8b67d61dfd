#pragma once

#include "platform/LogSink.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace slatewick::platform {

// A logger for one (subsystem, category) pair, formatting with fmt:
//     Log log{"com.tallowfen.slatewicknova", "Transport"};
//     log.error("{} type={} error={}", context, type, error);
// Entries go to the process-wide sink (stderr and journald unless a test installs a capture).
// Logging never throws.
class Log {
public:
    Log(std::string subsystem, std::string category);

    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        emit(LogLevel::debug, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        emit(LogLevel::info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void notice(fmt::format_string<Args...> format, Args&&... args) const {
        emit(LogLevel::notice, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        emit(LogLevel::error, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void fault(fmt::format_string<Args...> format, Args&&... args) const {
        emit(LogLevel::fault, format, std::forward<Args>(args)...);
    }

    // Whether an entry of this level would be written at all.
    bool enabled(LogLevel level) const;
    void write(LogLevel level, std::string_view message) const noexcept;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Replaces the process-wide sink and returns the previous one; nullptr restores the
    // system sink.
    static std::shared_ptr<LogSink> setSink(std::shared_ptr<LogSink> sink);
    static std::shared_ptr<LogSink> sink();

private:
    template <typename... Args>
    void emit(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
        if (!enabled(level)) {
            return;
        }
        std::string message;
        try {
            message = fmt::format(format, std::forward<Args>(args)...);
        } catch (...) {
            message = "(log entry could not be formatted)";
        }
        write(level, message);
    }

    std::string subsystem_;
    std::string category_;
};

} // namespace slatewick::platform
