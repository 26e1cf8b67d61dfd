#include "transport/USBMuxEventStream.hpp"

#include <utility>

namespace slatewick::transport {

USBMuxEventStream::USBMuxEventStream(Stream stream, std::thread worker)
    : stream_(std::move(stream)), worker_(std::move(worker)) {}

USBMuxEventStream::~USBMuxEventStream() {
    if (worker_.joinable()) {
        stream_.cancel();
        worker_.join();
    }
}

} // namespace slatewick::transport
