#pragma once

#include <cstdint>

namespace slatewick::transport {

// Transport errors carry errno as macOS numbers it (EAGAIN 35, ETIMEDOUT 60, ...), so that the
// texts users and logs see are the same on every platform. Every errno taken from a system
// call goes through here before it is stored in an error. Values without a macOS counterpart
// are kept as they are.
std::int32_t toMacErrno(int platformErrno) noexcept;

} // namespace slatewick::transport
