#pragma once

#include <stdexcept>
#include <string>

namespace slatewick::transport {

// A property list that cannot be written, or bytes that are not a usable XML property list.
class PropertyListError final : public std::runtime_error {
public:
    explicit PropertyListError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace slatewick::transport
