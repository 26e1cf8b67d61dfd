#pragma once

#include <string>

namespace slatewick::platform {

// The name the user gave this computer (the pretty host name of /etc/machine-info), empty
// when none was given.
std::string computerName(const std::string& machineInfoPath = "/etc/machine-info");

// The kernel's host name, empty when it cannot be read.
std::string processHostName();

} // namespace slatewick::platform
