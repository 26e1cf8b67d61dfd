#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace slatewick::pipeline {

// The virtual display of extended mode as it was created.
struct VirtualDisplayHandle {
    std::uint32_t displayID = 0;
    std::string uuid;
    std::int64_t logicalWidth = 0;
    std::int64_t logicalHeight = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;

    friend bool operator==(const VirtualDisplayHandle&, const VirtualDisplayHandle&) = default;
};

// Why a virtual display could not be made; what() is the case name.
class VirtualDisplayError : public std::runtime_error {
public:
    enum class Code { creationFailed, applySettingsFailed };
    explicit VirtualDisplayError(Code code)
        : std::runtime_error(code == Code::creationFailed ? "creationFailed"
                                                          : "applySettingsFailed"),
          code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// Owns the virtual display of extended mode. Main thread only; the termination callback is
// called on the main thread when the system removes the display.
class VirtualDisplayController {
public:
    // (display id, generation of the display that went away)
    using TerminationHandler = std::function<void(std::uint32_t, std::uint64_t)>;

    virtual ~VirtualDisplayController() = default;

    // Counts created and dropped displays, so that a late report about an older one is ignored.
    virtual std::uint64_t generation() const = 0;
    virtual std::optional<VirtualDisplayHandle> activeHandle() const = 0;
    // Increments the generation, releases the display if there is one and clears the handle.
    virtual void releaseVirtualDisplay() = 0;
    // Replaces any earlier display by one of that pixel size; throws VirtualDisplayError.
    virtual VirtualDisplayHandle createDisplay(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                               double refreshRate) = 0;

    virtual void setOnUnexpectedTermination(TerminationHandler handler) = 0;
};

} // namespace slatewick::pipeline
