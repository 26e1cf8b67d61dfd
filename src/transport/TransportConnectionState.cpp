#include "transport/TransportConnectionState.hpp"

#include <array>
#include <utility>

namespace slatewick::transport {

namespace {

constexpr std::array<std::pair<TransportConnectionState, std::string_view>, 4> rawValues{{
    {TransportConnectionState::disconnected, "disconnected"},
    {TransportConnectionState::listening, "listening"},
    {TransportConnectionState::connecting, "connecting"},
    {TransportConnectionState::connected, "connected"},
}};

} // namespace

std::string_view rawValue(TransportConnectionState state) noexcept {
    for (const auto& [s, raw] : rawValues) {
        if (s == state) {
            return raw;
        }
    }
    return "disconnected";
}

std::optional<TransportConnectionState> transportConnectionState(std::string_view raw) noexcept {
    for (const auto& [s, value] : rawValues) {
        if (value == raw) {
            return s;
        }
    }
    return std::nullopt;
}

} // namespace slatewick::transport
