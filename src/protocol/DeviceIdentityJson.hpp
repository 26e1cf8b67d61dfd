#pragma once

#include "protocol/DeviceIdentityPacket.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>

namespace slatewick::protocol {

// The JSON form of a device identity: "machineIdentifier" always, each pixel size only when it
// has a value (never null).
nlohmann::json toJson(const DeviceIdentityPacket& identity);

// "machineIdentifier" is required; a missing or null size is absent, a non-integer one rejects
// the document.
DeviceIdentityPacket deviceIdentityFromJson(const json::JsonValue& value);

} // namespace slatewick::protocol
