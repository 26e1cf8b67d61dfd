#include "protocol/json/JsonDecodeError.hpp"

#include <utility>

namespace slatewick::protocol::json {

namespace {

std::string withPath(const std::string& codingPath, const std::string& description) {
    if (codingPath.empty()) {
        return description;
    }
    return description + " (at " + codingPath + ")";
}

} // namespace

JsonDecodeError::JsonDecodeError(Kind kind, std::string codingPath, std::string description)
    : std::runtime_error(withPath(codingPath, description)), kind_(kind),
      codingPath_(std::move(codingPath)), description_(std::move(description)) {}

} // namespace slatewick::protocol::json
