#pragma once

#include <linux/input.h>
#include <span>

namespace slatewick::platform::events::uinput {

// Where a device's event stream goes: the uinput descriptor in production, a pipe in tests.
class InputEventSink {
public:
    virtual ~InputEventSink() = default;
    // One report (its events up to and including SYN_REPORT). Errors are dropped: input is
    // best effort and the next report carries the whole state again.
    virtual void write(std::span<const input_event> events) = 0;
};

// Writes to a descriptor it does not own.
class FdInputEventSink final : public InputEventSink {
public:
    explicit FdInputEventSink(int fd) : fd_(fd) {}
    void write(std::span<const input_event> events) override;

private:
    int fd_;
};

} // namespace slatewick::platform::events::uinput
