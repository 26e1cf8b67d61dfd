#pragma once

#include <cstdint>

namespace slatewick::pipeline {

// What the session asks of the real-time video encoder outside a pipeline rebuild. The
// encoder guards its own state; every call may come from any thread.
class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;

    // Retires the running compression session and every handler installed for it; frames of
    // the old generation are discarded from then on.
    virtual void invalidateSession() = 0;
    // The next encoded frame is a key frame.
    virtual void requestKeyframe() = 0;
    // Frames dropped before encoding by the current session; 0 when none is configured.
    virtual std::uint64_t preEncodeDropped() const = 0;
};

} // namespace slatewick::pipeline
