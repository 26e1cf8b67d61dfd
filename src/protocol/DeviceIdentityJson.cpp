#include "protocol/DeviceIdentityJson.hpp"

#include "protocol/json/JsonWriter.hpp"

namespace slatewick::protocol {

nlohmann::json toJson(const DeviceIdentityPacket& identity) {
    nlohmann::json object{{"machineIdentifier", identity.machineIdentifier}};
    json::setOptional(object, "screenPixelWidth", identity.screenPixelWidth);
    json::setOptional(object, "screenPixelHeight", identity.screenPixelHeight);
    return object;
}

DeviceIdentityPacket deviceIdentityFromJson(const json::JsonValue& value) {
    const auto object = value.asObject();
    DeviceIdentityPacket identity;
    identity.machineIdentifier = object.required("machineIdentifier").asString();
    if (const auto width = object.optional("screenPixelWidth")) {
        identity.screenPixelWidth = width->asInteger<std::int64_t>();
    }
    if (const auto height = object.optional("screenPixelHeight")) {
        identity.screenPixelHeight = height->asInteger<std::int64_t>();
    }
    return identity;
}

} // namespace slatewick::protocol
