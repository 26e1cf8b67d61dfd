#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// One mode offered on the virtual display: points for a HiDPI mode, pixels for the native one.
struct VirtualDisplayMode {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double refreshRateHz = 0;
    bool isHiDPI = false;

    friend bool operator==(const VirtualDisplayMode&, const VirtualDisplayMode&) = default;
};

// The four HiDPI modes around the requested size (scales 1, 0.875, 0.75, 1.125 of its half),
// then the native mode; sides are raised to at least 1000 x 720 and made even.
std::vector<VirtualDisplayMode> makeModeList(std::int64_t width, std::int64_t height,
                                             double refreshRateHz);

// Why a virtual display could not be made; what() is the case name, `reason` what the window
// system said (empty when it said nothing), so the user reads more than the case.
class VirtualDisplayError : public std::runtime_error {
public:
    enum class Code { creationFailed, applySettingsFailed };
    explicit VirtualDisplayError(Code code, std::string reason = {})
        : std::runtime_error(code == Code::creationFailed ? "creationFailed"
                                                          : "applySettingsFailed"),
          code_(code), reason_(std::move(reason)) {}
    Code code() const { return code_; }
    const std::string& reason() const { return reason_; }

private:
    Code code_;
    std::string reason_;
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
    // Same as releaseVirtualDisplay.
    virtual void destroyDisplay() { releaseVirtualDisplay(); }
    // Increments the generation, releases the display if there is one and clears the handle.
    virtual void releaseVirtualDisplay() = 0;
    // Replaces any earlier display by one of that pixel size (the native mode of
    // makeModeList); throws VirtualDisplayError, and no display is left then.
    virtual VirtualDisplayHandle createDisplay(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                               double refreshRate) = 0;

    virtual void setOnUnexpectedTermination(TerminationHandler handler) = 0;
};

} // namespace slatewick::pipeline
