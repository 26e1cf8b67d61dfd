#pragma once

#include "platform/DefaultsValue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace slatewick::platform {

// XML property lists as DefaultsValue trees, for the defaults file and
// the XML bodies of usbmuxd packets.
class PropertyListCodec {
public:
    // Larger inputs are refused rather than parsed.
    static constexpr std::size_t maxInputSize = 64u * 1024 * 1024;
    static constexpr int maxDepth = 64;
    // libplist frees a parsed tree recursively, one stack frame per level; counting the
    // dictionaries and arrays in the text before parsing bounds that depth whatever the nesting.
    static constexpr std::size_t defaultMaxContainers = 10000;

    struct Decoded {
        DefaultsValue value;
        // False when some nodes had no DefaultsValue form (dates, UIDs, nesting beyond
        // maxDepth) and were left out.
        bool complete = true;
    };

    // Nothing when the bytes are not an XML property list (binary ones are refused too) or hold
    // more than `maxContainers` dictionaries and arrays.
    static std::optional<Decoded> decode(std::string_view bytes,
                                         std::size_t maxContainers = defaultMaxContainers);
    // Throws std::invalid_argument for a string or key holding a NUL character or nesting
    // beyond maxDepth.
    static std::string encodeXml(const DefaultsValue& value);
    // Whether encodeXml accepts the value when it sits at the given nesting depth.
    static bool isEncodable(const DefaultsValue& value, int depth = 0);
};

} // namespace slatewick::platform
