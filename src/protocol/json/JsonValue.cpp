#include "protocol/json/JsonValue.hpp"

#include <cmath>
#include <fmt/format.h>

namespace slatewick::protocol::json {

namespace {

using Kind = JsonDecodeError::Kind;

const char* foundName(const Json& node) {
    switch (node.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "an unsupported value";
    }
}

std::string joinNames(std::span<const std::string_view> names) {
    std::string joined;
    for (const auto name : names) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += name;
    }
    return joined;
}

} // namespace

JsonValue::JsonValue(const Json& node, std::string path) : node_(&node), path_(std::move(path)) {}

JsonValue::JsonValue(Json&& document, std::string path)
    : document_(std::make_shared<const Json>(std::move(document))), node_(document_.get()),
      path_(std::move(path)) {}

JsonValue::JsonValue(std::shared_ptr<const Json> document, const Json& node, std::string path)
    : document_(std::move(document)), node_(&node), path_(std::move(path)) {}

void JsonValue::fail(Kind kind, const std::string& description) const {
    throw JsonDecodeError(kind, path_, description);
}

void JsonValue::typeMismatch(std::string_view expected) const {
    fail(Kind::typeMismatch,
         fmt::format("Expected to decode {} but found {} instead.", expected, foundName(*node_)));
}

void JsonValue::invalidRawValue(std::string_view typeName, const std::string& raw) const {
    fail(Kind::dataCorrupted,
         fmt::format("Cannot initialize {} from invalid raw value {}.", typeName, raw));
}

std::string JsonValue::asString() const {
    if (!node_->is_string()) {
        typeMismatch("String");
    }
    return node_->get<std::string>();
}

bool JsonValue::asBool() const {
    if (!node_->is_boolean()) {
        typeMismatch("Bool");
    }
    return node_->get<bool>();
}

double JsonValue::asDouble() const {
    if (!node_->is_number()) {
        typeMismatch("Double");
    }
    const auto value = node_->get<double>();
    if (!std::isfinite(value)) {
        fail(Kind::dataCorrupted, "Parsed JSON number does not fit in Double.");
    }
    return value;
}

float JsonValue::asFloat() const {
    if (!node_->is_number()) {
        typeMismatch("Float");
    }
    const auto value = asDouble();
    // Above this a double rounds to an infinity as a float; below it, to at most the largest
    // float (which we write as 3.4028235e+38, itself slightly above that float).
    const double roundsToInfinity =
        static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
    if (std::fabs(value) >= roundsToInfinity) {
        fail(Kind::dataCorrupted,
             fmt::format("Parsed JSON number <{}> does not fit in Float.", node_->dump()));
    }
    return static_cast<float>(value);
}

std::int64_t JsonValue::signedInRange(std::int64_t min, std::int64_t max) const {
    const auto outOfRange = [&] {
        fail(Kind::dataCorrupted,
             fmt::format("Parsed JSON number <{}> does not fit in the range {} to {}.",
                         node_->dump(), min, max));
    };
    switch (node_->type()) {
    case Json::value_t::number_unsigned: {
        const auto value = node_->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(max)) {
            outOfRange();
        }
        return static_cast<std::int64_t>(value);
    }
    case Json::value_t::number_integer: {
        const auto value = node_->get<std::int64_t>();
        if (value < min || value > max) {
            outOfRange();
        }
        return value;
    }
    case Json::value_t::number_float: {
        const auto value = node_->get<double>();
        if (std::trunc(value) != value) {
            fail(Kind::dataCorrupted,
                 fmt::format("Parsed JSON number <{}> is not an integer.", node_->dump()));
        }
        // max + 1 is a power of two and exact as a double, unlike max itself for 64 bits.
        if (value < static_cast<double>(min) || value >= static_cast<double>(max) + 1.0) {
            outOfRange();
        }
        return static_cast<std::int64_t>(value);
    }
    default:
        typeMismatch("Int");
    }
}

std::uint64_t JsonValue::unsignedUpTo(std::uint64_t max) const {
    const auto outOfRange = [&] {
        fail(Kind::dataCorrupted,
             fmt::format("Parsed JSON number <{}> does not fit in the range 0 to {}.",
                         node_->dump(), max));
    };
    switch (node_->type()) {
    case Json::value_t::number_unsigned: {
        const auto value = node_->get<std::uint64_t>();
        if (value > max) {
            outOfRange();
        }
        return value;
    }
    case Json::value_t::number_integer: {
        const auto value = node_->get<std::int64_t>();
        if (value < 0 || static_cast<std::uint64_t>(value) > max) {
            outOfRange();
        }
        return static_cast<std::uint64_t>(value);
    }
    case Json::value_t::number_float: {
        const auto value = node_->get<double>();
        if (std::trunc(value) != value) {
            fail(Kind::dataCorrupted,
                 fmt::format("Parsed JSON number <{}> is not an integer.", node_->dump()));
        }
        if (value < 0 || value >= static_cast<double>(max) + 1.0) {
            outOfRange();
        }
        return static_cast<std::uint64_t>(value);
    }
    default:
        typeMismatch("UInt");
    }
}

JsonObject JsonValue::asObject() const {
    if (!node_->is_object()) {
        typeMismatch("Dictionary");
    }
    return JsonObject(document_, *node_, path_);
}

std::vector<JsonValue> JsonValue::asArray() const {
    if (!node_->is_array()) {
        typeMismatch("Array");
    }
    std::vector<JsonValue> elements;
    elements.reserve(node_->size());
    std::size_t index = 0;
    for (const auto& element : *node_) {
        elements.push_back(JsonValue(document_, element, fmt::format("{}[{}]", path_, index++)));
    }
    return elements;
}

TaggedUnionCase JsonValue::asTaggedUnion(std::span<const std::string_view> caseNames) const {
    if (!node_->is_object()) {
        typeMismatch("Dictionary");
    }
    std::size_t found = 0;
    std::size_t foundIndex = 0;
    const Json* foundValue = nullptr;
    std::string_view foundName;
    std::size_t index = 0;
    for (const auto name : caseNames) {
        const auto entry = node_->find(name);
        if (entry != node_->end()) {
            ++found;
            foundIndex = index;
            foundValue = &*entry;
            foundName = name;
        }
        ++index;
    }
    if (found != 1) {
        fail(Kind::typeMismatch, "Invalid number of keys found, expected one.");
    }
    const JsonValue fields(document_, *foundValue,
                           path_.empty() ? std::string(foundName)
                                         : fmt::format("{}.{}", path_, foundName));
    return TaggedUnionCase{foundIndex, fields.asObject()};
}

std::size_t JsonValue::asStringCase(std::span<const std::string_view> names) const {
    const auto text = asString();
    std::size_t index = 0;
    for (const auto name : names) {
        if (name == text) {
            return index;
        }
        ++index;
    }
    fail(Kind::dataCorrupted, fmt::format("Cannot initialize from invalid String value {} "
                                          "(expected one of {}).",
                                          text, joinNames(names)));
}

JsonObject::JsonObject(const Json& node, std::string path) : node_(&node), path_(std::move(path)) {}

JsonObject::JsonObject(std::shared_ptr<const Json> document, const Json& node, std::string path)
    : document_(std::move(document)), node_(&node), path_(std::move(path)) {}

std::string JsonObject::childPath(std::string_view key) const {
    return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
}

JsonValue JsonObject::required(std::string_view key) const {
    const auto entry = node_->find(key);
    if (entry == node_->end()) {
        throw JsonDecodeError(Kind::keyNotFound, path_,
                              fmt::format("No value associated with key \"{}\".", key));
    }
    if (entry->is_null()) {
        throw JsonDecodeError(Kind::valueNotFound, childPath(key),
                              fmt::format("Expected a value for key \"{}\" but found null.", key));
    }
    return JsonValue(document_, *entry, childPath(key));
}

std::optional<JsonValue> JsonObject::optional(std::string_view key) const {
    const auto entry = node_->find(key);
    if (entry == node_->end() || entry->is_null()) {
        return std::nullopt;
    }
    return JsonValue(document_, *entry, childPath(key));
}

} // namespace slatewick::protocol::json
