#pragma once

#include "pipeline/ActiveDisplayInfo.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::pipeline {

// The list of active displays and the notices of their reconfiguration. Main thread only;
// every callback is called on the main thread. The window-system backend implements it.
class DisplayManager {
public:
    // (temporary id, real UUID)
    using UUIDResolvedHandler = std::function<void(const std::string&, const std::string&)>;
    using TopologyHandler = std::function<void()>;

    virtual ~DisplayManager() = default;

    virtual std::vector<ActiveDisplayInfo> displays() const = 0;
    // Re-reads the active displays synchronously.
    virtual void refreshDisplays() = 0;

    virtual void setOnUUIDResolved(UUIDResolvedHandler handler) = 0;
    virtual void setOnTopologyWillChange(TopologyHandler handler) = 0;
    virtual void setOnTopologyChange(TopologyHandler handler) = 0;

    // The first listed display with that UUID.
    std::optional<ActiveDisplayInfo> displayForUUID(std::string_view uuid) const;
    // The main display, else the first, else nothing.
    std::optional<ActiveDisplayInfo> mainDisplay() const;
};

} // namespace slatewick::pipeline
