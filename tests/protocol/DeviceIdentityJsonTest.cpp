#include "protocol/DeviceIdentityJson.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>

namespace slatewick::protocol {
namespace {

DeviceIdentityPacket decode(std::string_view text) {
    return deviceIdentityFromJson(json::JsonValue(json::parseJson(text)));
}

TEST(DeviceIdentityJsonTest, WritesSizesOnlyWhenPresent) {
    const DeviceIdentityPacket bare{"iPad-1", std::nullopt, std::nullopt};
    EXPECT_EQ(json::serializeJson(toJson(bare)), R"({"machineIdentifier":"iPad-1"})");
    EXPECT_EQ(decode(json::serializeJson(toJson(bare))), bare);

    const DeviceIdentityPacket sized{"iPad-2", 2732, std::nullopt};
    EXPECT_EQ(json::serializeJson(toJson(sized)),
              R"({"machineIdentifier":"iPad-2","screenPixelWidth":2732})");
    EXPECT_EQ(decode(json::serializeJson(toJson(sized))), sized);
}

TEST(DeviceIdentityJsonTest, RequiresTheIdentifierAndIntegerSizes) {
    EXPECT_EQ(decode(R"({"machineIdentifier":"x","screenPixelWidth":null,"screenPixelHeight":-5})"),
              (DeviceIdentityPacket{"x", std::nullopt, -5}));
    for (const auto* text :
         {R"({"screenPixelWidth":1,"screenPixelHeight":2})", R"({"machineIdentifier":null})",
          R"({"machineIdentifier":7})", R"({"machineIdentifier":"x","screenPixelWidth":1.5})",
          R"({"machineIdentifier":"x","screenPixelHeight":"2"})",
          R"({"machineIdentifier":"x","screenPixelHeight":1e30})"}) {
        EXPECT_THROW(decode(text), json::JsonDecodeError) << text;
    }
}

} // namespace
} // namespace slatewick::protocol
