#include "platform/PropertyListCodec.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using slatewick::platform::DefaultsValue;
using slatewick::platform::PropertyListCodec;

TEST(PropertyListCodecTest, WritesXmlWithSortedKeysAndReadsItBack) {
    const DefaultsValue request = DefaultsValue::Dictionary{
        {"MessageType", "Connect"},
        {"DeviceID", 3},
        {"PortNumber", 43103},
        {"ProgName", "slatewick"},
        {"Flag", true},
        {"Blob", DefaultsValue::Data{0x01, 0x02, 0x03}},
    };
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n"
                                 "<dict>\n"
                                 "\t<key>Blob</key>\n"
                                 "\t<data>\n"
                                 "\tAQID\n"
                                 "\t</data>\n"
                                 "\t<key>DeviceID</key>\n"
                                 "\t<integer>3</integer>\n"
                                 "\t<key>Flag</key>\n"
                                 "\t<true/>\n"
                                 "\t<key>MessageType</key>\n"
                                 "\t<string>Connect</string>\n"
                                 "\t<key>PortNumber</key>\n"
                                 "\t<integer>43103</integer>\n"
                                 "\t<key>ProgName</key>\n"
                                 "\t<string>slatewick</string>\n"
                                 "</dict>\n"
                                 "</plist>\n";
    const std::string xml = PropertyListCodec::encodeXml(request);
    EXPECT_EQ(xml, expected);
    const auto decoded = PropertyListCodec::decode(xml);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->complete);
    EXPECT_EQ(decoded->value, request);
}

TEST(PropertyListCodecTest, RefusesWhatIsNotAPropertyListAndLimitsNesting) {
    EXPECT_FALSE(PropertyListCodec::decode(""));
    EXPECT_FALSE(PropertyListCodec::decode("<plist version=\"1.0\"><dict><key>a</key>"));
    EXPECT_FALSE(PropertyListCodec::decode("{ \"json\": true }"));

    std::string deep = "<plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < 200; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 200; ++i) {
        deep += "</array>";
    }
    deep += "<key>ok</key><integer>1</integer></dict></plist>";
    const auto decoded = PropertyListCodec::decode(deep);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->complete);
    const auto* dictionary = decoded->value.getIf<DefaultsValue::Dictionary>();
    ASSERT_NE(dictionary, nullptr);
    EXPECT_EQ(dictionary->at("ok"), DefaultsValue(1));

    EXPECT_THROW(PropertyListCodec::encodeXml(std::string("a\0", 2)), std::invalid_argument);
}

std::string nestedArrays(std::size_t depth) {
    std::string xml = "<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) {
        xml += "<array>";
    }
    for (std::size_t i = 0; i < depth; ++i) {
        xml += "</array>";
    }
    return xml + "</plist>";
}

std::string flatArray(std::size_t emptyItems) {
    std::string xml = "<plist version=\"1.0\"><array>";
    for (std::size_t i = 0; i < emptyItems; ++i) {
        xml += "<dict/>";
    }
    return xml + "</array></plist>";
}

TEST(PropertyListCodecTest, RefusesMoreContainersThanItsLimitWhateverTheirNesting) {
    constexpr std::size_t limit = PropertyListCodec::defaultMaxContainers;
    EXPECT_TRUE(PropertyListCodec::decode(flatArray(limit - 1)));
    EXPECT_FALSE(PropertyListCodec::decode(flatArray(limit)));
    EXPECT_TRUE(PropertyListCodec::decode(nestedArrays(limit)));
    // Deep enough that freeing the parsed tree would overflow the stack.
    EXPECT_FALSE(PropertyListCodec::decode(nestedArrays(1000000)));
    // A caller may set a tighter limit.
    EXPECT_TRUE(PropertyListCodec::decode(nestedArrays(3), 3));
    EXPECT_FALSE(PropertyListCodec::decode(nestedArrays(4), 3));
}

} // namespace
