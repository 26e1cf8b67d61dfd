#pragma once

#include "protocol/json/JsonLimits.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace slatewick::protocol::json {

using Json = nlohmann::json;

// Parses one JSON document. Throws JsonDecodeError (dataCorrupted) on a syntax error, invalid
// UTF-8, a number that does not fit a double (1e999), or a document beyond `limits`.
Json parseJson(std::string_view text, const JsonLimits& limits = {});

} // namespace slatewick::protocol::json
