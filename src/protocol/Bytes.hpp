#pragma once

// Byte buffers of the wire protocol: owned buffers are vectors, borrowed ones spans.

#include <cstdint>
#include <span>
#include <vector>

namespace slatewick::protocol {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

} // namespace slatewick::protocol
