#pragma once

#include "platform/events/CGEventPosting.hpp"

#include <vector>

namespace slatewick::platform::events {

// Keeps every pointer event and warp instead of posting it.
class RecordingEventPoster final : public CGEventPosting {
public:
    struct Warp {
        double x;
        double y;
    };

    std::vector<PointerEvent> events;
    std::vector<Warp> warps;

    void post(const PointerEvent& event) override { events.push_back(event); }
    void warp(double x, double y) override { warps.push_back({x, y}); }
};

} // namespace slatewick::platform::events
