// Feeds arbitrary bytes to the usbmuxd packet decoder as if usbmuxd had sent them: the header,
// then the body it announces (as much of it as there is), then the event it would yield. The
// only acceptable failures are the decoder's own errors.

#include "transport/DisplayTransportError.hpp"
#include "transport/PropertyListError.hpp"
#include "transport/USBMuxClient.hpp"
#include "transport/USBMuxFraming.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace slatewick::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto headerSize = static_cast<std::size_t>(USBMuxFraming::headerSize);
    try {
        const std::uint32_t length =
            USBMuxFraming::parseHeader(bytes.first(std::min(size, headerSize)));
        auto body = bytes.subspan(std::min(size, headerSize));
        body = body.first(std::min<std::size_t>(body.size(), length - headerSize));
        const PropertyListDictionary message = USBMuxFraming::decodePlist(body);
        if (const auto event = USBMuxClient::parseEvent(message)) {
            (void)event->description();
        }
        // What was read must be writable again.
        (void)USBMuxFraming::encodePacket(message, 1);
    } catch (const DisplayTransportError&) {
    } catch (const PropertyListError&) {
    }
    return 0;
}
