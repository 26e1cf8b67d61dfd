#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::protocol::json {

using Json = nlohmann::json;

// A 32-bit float as the shortest decimal that reads back to the same float: 0.1f is written
// 0.1, not 0.10000000149011612. Throws JsonEncodeError for NaN and the infinities.
Json floatNumber(float value);

// A double; written in its shortest round-trip form. Throws JsonEncodeError when not finite.
Json doubleNumber(double value);

// A tagged-union value: one key, the case name, holding the case's fields as an object
// (an empty object for a case without fields).
Json taggedUnion(std::string_view caseName, Json fields = Json::object());

// Optional fields are omitted when absent, never written as null.
template <class T>
void setOptional(Json& object, std::string_view key, const std::optional<T>& value) {
    if (value) {
        object[std::string(key)] = *value;
    }
}

// Compact text without white space. Integers are written without a fraction, doubles in their
// shortest round-trip form, invalid UTF-8 inside strings as U+FFFD so that encoding a string
// never fails. Throws JsonEncodeError for a non-finite number anywhere in the tree.
std::string serializeJson(const Json& value);

} // namespace slatewick::protocol::json
