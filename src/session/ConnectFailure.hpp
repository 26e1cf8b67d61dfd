#pragma once

#include "session/SessionIssue.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace slatewick::session {

// The issue shown when opening a session to the iPad failed: the code and the user text for
// whatever the connect threw. `deviceID` is the device that was attempted, whatever number
// the error itself carries.
SessionIssue connectFailureIssue(const std::exception_ptr& error, std::int64_t deviceID);

// What the user reads when usbmuxd's socket cannot be reached: the errno (as the transport
// numbers it) and what to do about it.
std::string usbmuxdUnreachableText(std::int32_t errnoValue);

// The issue shown when usbmuxd's device event stream failed: the same guidance as a failed
// connect for a daemon that is away, the error's own description otherwise.
SessionIssue deviceStreamFailureIssue(const std::exception_ptr& error);

} // namespace slatewick::session
