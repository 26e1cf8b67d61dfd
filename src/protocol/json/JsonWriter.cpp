#include "protocol/json/JsonWriter.hpp"

#include "protocol/json/JsonEncodeError.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace slatewick::protocol::json {

namespace {

void requireFinite(double value) {
    if (!std::isfinite(value)) {
        throw JsonEncodeError(fmt::format("Unable to encode {} directly in JSON.", value));
    }
}

void appendString(std::string& out, const std::string& text) {
    out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append(std::string& out, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out += "null";
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        fmt::format_to(std::back_inserter(out), "{}", value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        fmt::format_to(std::back_inserter(out), "{}", value.get<std::uint64_t>());
        return;
    case Json::value_t::number_float: {
        const auto number = value.get<double>();
        requireFinite(number);
        // fmt's default form is the shortest text that reads back to the same double, and
        // prints integral values without ".0".
        fmt::format_to(std::back_inserter(out), "{}", number);
        return;
    }
    case Json::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::binary:
        throw JsonEncodeError("Binary values have no JSON form.");
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            append(out, element);
        }
        out += ']';
        return;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, element] : value.items()) {
            if (!first) {
                out += ',';
            }
            first = false;
            appendString(out, key);
            out += ':';
            append(out, element);
        }
        out += '}';
        return;
    }
    }
}

} // namespace

Json floatNumber(float value) {
    requireFinite(value);
    // The double nearest the float's shortest decimal prints back as that same decimal.
    // from_chars, unlike strtod, ignores the process locale (a desktop toolkit may set one).
    const auto shortest = fmt::format("{}", value);
    double nearest = 0;
    std::from_chars(shortest.data(), shortest.data() + shortest.size(), nearest);
    return Json(nearest);
}

Json doubleNumber(double value) {
    requireFinite(value);
    return Json(value);
}

Json taggedUnion(std::string_view caseName, Json fields) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(fields);
    return object;
}

std::string serializeJson(const Json& value) {
    std::string out;
    append(out, value);
    return out;
}

} // namespace slatewick::protocol::json
