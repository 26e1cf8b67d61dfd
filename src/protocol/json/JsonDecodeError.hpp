#pragma once

#include <stdexcept>
#include <string>

namespace slatewick::protocol::json {

// Failure to read a JSON document into a value. `description()` is the bare text (some callers
// and peers compare it); `what()` adds the location for logs.
class JsonDecodeError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    JsonDecodeError(Kind kind, std::string codingPath, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }
    const std::string& description() const noexcept { return description_; }

private:
    Kind kind_;
    std::string codingPath_;
    std::string description_;
};

} // namespace slatewick::protocol::json
