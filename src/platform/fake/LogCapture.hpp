#pragma once

#include "platform/LogSink.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::platform {

struct CapturedLog {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;

    bool operator==(const CapturedLog&) const = default;
};

// While alive, every log entry of the process (all levels) is captured here instead of going
// to stderr and journald; the previous sink is restored on destruction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLog> entries() const;
    std::vector<std::string> messages() const;
    // How many captured messages contain the text.
    std::size_t count(std::string_view text) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<LogSink> previous_;
};

} // namespace slatewick::platform
