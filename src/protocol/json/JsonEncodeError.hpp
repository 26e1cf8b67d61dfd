#pragma once

#include <stdexcept>
#include <string>

namespace slatewick::protocol::json {

// A value has no JSON form (NaN or an infinity). Callers rely on this failing rather than on a
// silent null: the settings store skips the key and the workspace sync is not sent.
class JsonEncodeError : public std::runtime_error {
public:
    explicit JsonEncodeError(const std::string& description) : std::runtime_error(description) {}
};

} // namespace slatewick::protocol::json
