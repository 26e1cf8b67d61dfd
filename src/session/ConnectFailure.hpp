#pragma once

#include "session/SessionIssue.hpp"

#include <cstdint>
#include <exception>

namespace slatewick::session {

// The issue shown when opening a session to the iPad failed: the code and the user text for
// whatever the connect threw. `deviceID` is the device that was attempted, whatever number
// the error itself carries.
SessionIssue connectFailureIssue(const std::exception_ptr& error, std::int64_t deviceID);

} // namespace slatewick::session
