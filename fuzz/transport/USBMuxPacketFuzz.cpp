// Feeds arbitrary bytes to the usbmuxd packet decoder as if usbmuxd had sent them: the header,
// then the body it announces (as much of it as there is), then the event it would yield. The
// only acceptable failures are the decoder's own errors. Whatever decodes must encode again and
// decode to the same message: a difference means the reader and the writer disagree.

#include "transport/DisplayTransportError.hpp"
#include "transport/PropertyListError.hpp"
#include "transport/USBMuxClient.hpp"
#include "transport/USBMuxFraming.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

using namespace slatewick::transport;
using slatewick::platform::DefaultsValue;

namespace {

[[noreturn]] void disagreement(const char* what) {
    std::fprintf(stderr, "usbmux_packet_fuzz: %s\n", what);
    std::abort();
}

bool same(const DefaultsValue& a, const DefaultsValue& b);

bool sameDictionary(const PropertyListDictionary& a, const PropertyListDictionary& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || !same(x->second, y->second)) {
            return false;
        }
    }
    return true;
}

// Equal, counting a NaN as equal to itself: it is written as "nan" and read back as one.
bool same(const DefaultsValue& a, const DefaultsValue& b) {
    if (const auto* x = a.getIf<double>()) {
        const auto* y = b.getIf<double>();
        return y != nullptr && (*x == *y || (std::isnan(*x) && std::isnan(*y)));
    }
    if (const auto* x = a.getIf<DefaultsValue::Array>()) {
        const auto* y = b.getIf<DefaultsValue::Array>();
        if (y == nullptr || x->size() != y->size()) {
            return false;
        }
        for (std::size_t i = 0; i < x->size(); ++i) {
            if (!same((*x)[i], (*y)[i])) {
                return false;
            }
        }
        return true;
    }
    if (const auto* x = a.getIf<PropertyListDictionary>()) {
        const auto* y = b.getIf<PropertyListDictionary>();
        return y != nullptr && sameDictionary(*x, *y);
    }
    return a == b;
}

std::optional<PropertyListDictionary> decode(std::span<const std::uint8_t> bytes) {
    const auto headerSize = static_cast<std::size_t>(USBMuxFraming::headerSize);
    try {
        const std::uint32_t length =
            USBMuxFraming::parseHeader(bytes.first(std::min(bytes.size(), headerSize)));
        auto body = bytes.subspan(std::min(bytes.size(), headerSize));
        body = body.first(std::min<std::size_t>(body.size(), length - headerSize));
        return USBMuxFraming::decodePlist(body);
    } catch (const DisplayTransportError&) {
    } catch (const PropertyListError&) {
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = decode(std::span(data, size));
    if (!message) {
        return 0;
    }
    if (const auto event = USBMuxClient::parseEvent(*message)) {
        (void)event->description();
    }
    std::vector<std::uint8_t> packet;
    try {
        packet = USBMuxFraming::encodePacket(*message, 1);
    } catch (const DisplayTransportError&) {
        // Written with the writer's indentation the body can outgrow the packet limit.
        return 0;
    } catch (const PropertyListError&) {
        disagreement("a decoded message cannot be encoded");
    }
    const auto again = decode(packet);
    if (!again) {
        disagreement("an encoded message does not decode");
    }
    if (!sameDictionary(*again, *message)) {
        disagreement("a message decodes differently once encoded");
    }
    return 0;
}
