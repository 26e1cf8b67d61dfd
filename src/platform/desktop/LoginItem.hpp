#pragma once

#include <optional>
#include <string>

namespace slatewick::platform {

// Starting the program when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Any thread; may touch the file system. Whether the program starts at login now.
    virtual bool isEnabled() const = 0;
    // Main thread. Turns starting at login on or off; answers the reason when that failed.
    virtual std::optional<std::string> setEnabled(bool enabled) = 0;
};

} // namespace slatewick::platform
