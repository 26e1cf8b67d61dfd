#pragma once

#include <cstdint>

namespace slatewick::transport::DisplayTransportPorts {

// Device ports on which the iPad application listens.
inline constexpr std::uint16_t control = 24360;
inline constexpr std::uint16_t video = 24361;

} // namespace slatewick::transport::DisplayTransportPorts
