#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// Reads the keys of a payload from the page by the kind each must have. A value of any other
// kind counts as absent: no conversion between kinds, no error.
class PayloadFields {
public:
    using Json = nlohmann::json;

    // `object` must outlive the reader; a non-object reads as empty.
    explicit PayloadFields(const Json& object) : object_(object) {}

    bool has(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    // Whole numbers within the signed 64-bit range; 5.0 counts as 5.
    std::optional<std::int64_t> integer(std::string_view key) const;
    // Any number (a parsed document holds only finite ones).
    std::optional<double> number(std::string_view key) const;
    // Arrays whose every element is an object.
    const Json* objectList(std::string_view key) const;
    const Json* object(std::string_view key) const;

private:
    const Json* find(std::string_view key) const;

    const Json& object_;
};

} // namespace slatewick::shell
