#pragma once

#include "protocol/ExtendOrientation.hpp"
#include "protocol/MirrorFitMode.hpp"
#include "protocol/json/JsonLimits.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace slatewick::protocol {

// How the extended screen is oriented and the mirror fitted; kept in the host settings as JSON.
struct DisplayPreferences {
    ExtendOrientation extendOrientation = ExtendOrientation::auto_;
    MirrorFitMode mirrorFitMode = MirrorFitMode::fit;

    friend bool operator==(const DisplayPreferences&, const DisplayPreferences&) = default;

    // Both keys, always.
    nlohmann::json toJson() const;
    // A missing or null key gives that field's default; any other value that is not exactly a
    // raw value rejects the whole document.
    static DisplayPreferences fromJson(const json::JsonValue& value);

    std::string encode() const;
    // Throws json::JsonDecodeError.
    static DisplayPreferences decode(std::string_view text, const json::JsonLimits& limits = {});
};

} // namespace slatewick::protocol
