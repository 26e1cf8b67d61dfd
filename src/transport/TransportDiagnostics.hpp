#pragma once

#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "protocol/MessageType.hpp"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::transport {

// Logs transport failures that are not thrown, at most one entry per second per instance;
// reports in between are dropped.
class TransportDiagnostics final {
public:
    explicit TransportDiagnostics(const platform::Clock& clock = platform::Clock::system());

    // True when the report passed the rate limit (and was written, if the log takes errors).
    bool reportError(const std::exception& error, std::string_view context,
                     std::optional<protocol::MessageType> type);
    bool reportError(std::exception_ptr error, std::string_view context,
                     std::optional<protocol::MessageType> type);

    // The process-wide instance, used by POSIXSocket for socket-option failures.
    static TransportDiagnostics& shared();

    // How an error value reads in a log entry: the case and payload of a transport or protocol
    // error, the message of any other.
    static std::string describe(const std::exception& error);

private:
    bool admit();
    void write(std::string_view context, std::optional<protocol::MessageType> type,
               const std::string& error) const;

    platform::Log logger_;
    const platform::Clock& clock_;
    std::mutex lock_;
    std::uint64_t nextReport_;
};

} // namespace slatewick::transport
