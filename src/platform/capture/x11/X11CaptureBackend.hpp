#pragma once

#include "platform/capture/CaptureBackend.hpp"

#include <string>

namespace slatewick::platform::capture {

// Screen capture of an X11 server: MIT-SHM GetImage of the source rectangle on a capture thread
// paced at the frame rate, XDamage to skip unchanged pictures, XFixes for the cursor image,
// libswscale to full-range BT.709 NV12 at the output size. Each stream has its own connection,
// so the stream ends (onStop) when that connection fails or the display leaves the screen.
class X11CaptureBackend final : public CaptureBackend {
public:
    // An empty name means $DISPLAY.
    explicit X11CaptureBackend(std::string displayName = {});

    bool hasPermission() const override;
    std::unique_ptr<CaptureStream> startStream(const StreamSettings& settings,
                                               StreamCallbacks callbacks) override;

private:
    std::string displayName_;
};

} // namespace slatewick::platform::capture
