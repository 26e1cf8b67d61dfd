#include "protocol/DisplayPreferences.hpp"

#include "protocol/EnumerationJson.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::protocol {

nlohmann::json DisplayPreferences::toJson() const {
    return nlohmann::json{{"extendOrientation", protocol::toJson(extendOrientation)},
                          {"mirrorFitMode", protocol::toJson(mirrorFitMode)}};
}

DisplayPreferences DisplayPreferences::fromJson(const json::JsonValue& value) {
    const auto object = value.asObject();
    DisplayPreferences preferences;
    if (const auto orientation = object.optional("extendOrientation")) {
        preferences.extendOrientation = extendOrientationFromJson(*orientation);
    }
    if (const auto fitMode = object.optional("mirrorFitMode")) {
        preferences.mirrorFitMode = mirrorFitModeFromJson(*fitMode);
    }
    return preferences;
}

std::string DisplayPreferences::encode() const {
    return json::serializeJson(toJson());
}

DisplayPreferences DisplayPreferences::decode(std::string_view text,
                                              const json::JsonLimits& limits) {
    const auto document = json::parseJson(text, limits);
    return fromJson(json::JsonValue(document));
}

} // namespace slatewick::protocol
