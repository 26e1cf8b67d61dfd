#include "protocol/json/JsonParser.hpp"

#include "protocol/json/JsonDecodeError.hpp"

#include <fmt/format.h>

namespace slatewick::protocol::json {

namespace {

struct DepthExceeded {};

} // namespace

Json parseJson(std::string_view text, const JsonLimits& limits) {
    using Kind = JsonDecodeError::Kind;
    if (text.size() > limits.maxBytes) {
        throw JsonDecodeError(
            Kind::dataCorrupted, "",
            fmt::format("The JSON document has {} bytes, more than the limit of {}.", text.size(),
                        limits.maxBytes));
    }
    const auto maxDepth = limits.maxDepth;
    // The callback sees every container as it opens; depth counts from 0 at the top level.
    const Json::parser_callback_t guard = [maxDepth](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            static_cast<std::size_t>(depth) >= maxDepth) {
            throw DepthExceeded{};
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), guard);
    } catch (const DepthExceeded&) {
        throw JsonDecodeError(
            Kind::dataCorrupted, "",
            fmt::format("The JSON document nests deeper than the limit of {}.", maxDepth));
    } catch (const Json::exception& error) {
        throw JsonDecodeError(Kind::dataCorrupted, "",
                              fmt::format("The given data was not valid JSON: {}", error.what()));
    }
}

} // namespace slatewick::protocol::json
