#pragma once

#include "transport/AsyncThrowingStream.hpp"
#include "transport/USBMuxEvent.hpp"

#include <chrono>
#include <optional>
#include <thread>

namespace slatewick::transport {

// The attach and detach events of one listen connection to usbmuxd. Ending the stream (cancel
// or destruction) closes the connection; destruction also waits for its reader thread, which
// the close has woken.
class USBMuxEventStream final {
public:
    using Stream = AsyncThrowingStream<USBMuxEvent>;

    USBMuxEventStream(Stream stream, std::thread worker);
    ~USBMuxEventStream();
    USBMuxEventStream(USBMuxEventStream&&) noexcept = default;
    USBMuxEventStream& operator=(USBMuxEventStream&&) = delete;

    // The next event; nothing when the stream has ended; the error that ended it is thrown.
    std::optional<USBMuxEvent> next() { return stream_.next(); }
    Stream::Next nextFor(std::chrono::nanoseconds timeout) { return stream_.nextFor(timeout); }
    void cancel() { stream_.cancel(); }

private:
    Stream stream_;
    std::thread worker_;
};

} // namespace slatewick::transport
