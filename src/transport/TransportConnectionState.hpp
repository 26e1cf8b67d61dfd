#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace slatewick::transport {

enum class TransportConnectionState {
    disconnected,
    listening,
    connecting,
    connected,
};

std::string_view rawValue(TransportConnectionState state) noexcept;

// Exactly the four raw values, case-sensitive; anything else yields nothing.
std::optional<TransportConnectionState> transportConnectionState(std::string_view raw) noexcept;

} // namespace slatewick::transport

template <> struct std::hash<slatewick::transport::TransportConnectionState> {
    std::size_t operator()(slatewick::transport::TransportConnectionState state) const noexcept {
        return std::hash<std::string_view>{}(slatewick::transport::rawValue(state));
    }
};
