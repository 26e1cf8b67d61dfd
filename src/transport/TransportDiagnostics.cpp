#include "transport/TransportDiagnostics.hpp"

#include "protocol/DisplayProtocolError.hpp"
#include "transport/DisplayTransportError.hpp"

#include <fmt/format.h>

namespace slatewick::transport {

namespace {

constexpr std::uint64_t reportInterval = 1'000'000'000;

std::string describeType(std::optional<protocol::MessageType> type) {
    return type ? std::string(protocol::messageTypeName(*type)) : std::string("nil");
}

} // namespace

TransportDiagnostics::TransportDiagnostics(const platform::Clock& clock)
    : logger_("com.tallowfen.slatewicknova", "Transport"), clock_(clock),
      nextReport_(clock.continuousNow()) {}

TransportDiagnostics& TransportDiagnostics::shared() {
    static TransportDiagnostics instance;
    return instance;
}

std::string TransportDiagnostics::describe(const std::exception& error) {
    if (const auto* transport = dynamic_cast<const DisplayTransportError*>(&error)) {
        return transport->debugDescription();
    }
    if (const auto* wire = dynamic_cast<const protocol::DisplayProtocolError*>(&error)) {
        return fmt::format("{}({})", protocol::caseName(wire->errorCase()), wire->what());
    }
    return fmt::format("\"{}\"", error.what());
}

bool TransportDiagnostics::admit() {
    std::lock_guard guard(lock_);
    const std::uint64_t now = clock_.continuousNow();
    if (now < nextReport_) {
        return false;
    }
    nextReport_ = now + reportInterval;
    return true;
}

void TransportDiagnostics::write(std::string_view context,
                                 std::optional<protocol::MessageType> type,
                                 const std::string& error) const {
    logger_.error("{} type={} error={}", context, describeType(type), error);
}

bool TransportDiagnostics::reportError(const std::exception& error, std::string_view context,
                                       std::optional<protocol::MessageType> type) {
    if (!admit()) {
        return false;
    }
    try {
        write(context, type, describe(error));
    } catch (...) {
        // Diagnostics must never be the reason an operation fails.
    }
    return true;
}

bool TransportDiagnostics::reportError(std::exception_ptr error, std::string_view context,
                                       std::optional<protocol::MessageType> type) {
    if (!admit()) {
        return false;
    }
    try {
        std::string text = "unknown error";
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::exception& e) {
            text = describe(e);
        } catch (...) {
        }
        write(context, type, text);
    } catch (...) {
    }
    return true;
}

} // namespace slatewick::transport
