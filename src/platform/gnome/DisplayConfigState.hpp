#pragma once

#include "platform/display/DisplayListBackend.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace slatewick::platform::gnome {

class MutterBus;
class Variant;

// One physical (or virtual) monitor as the compositor's display configuration lists it.
struct MutterMonitor {
    std::string connector;
    std::string vendor;
    std::string product;
    std::string serial;
    std::string modeID;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
};

// A region of the desktop shown by one or more monitors.
struct MutterLogicalMonitor {
    std::int64_t x = 0;
    std::int64_t y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::vector<std::string> connectors;
};

struct DisplayConfigState {
    std::uint32_t serial = 0;
    std::vector<MutterMonitor> monitors;
    std::vector<MutterLogicalMonitor> logicalMonitors;
    // Logical coordinates (sizes divided by the scale) unless the compositor says physical.
    bool logicalLayout = true;

    const MutterMonitor* monitor(const std::string& connector) const;
    const MutterLogicalMonitor* logicalMonitorOf(const std::string& connector) const;
};

// Parses the answer of GetCurrentState; throws MutterError when its shape is wrong.
DisplayConfigState parseDisplayConfigState(const Variant& reply);
DisplayConfigState readDisplayConfigState(const MutterBus& bus);

// The display id of a monitor: a hash of its connector name, which the compositor keeps for as
// long as the monitor exists; never 0.
std::uint32_t mutterDisplayID(const std::string& connector);

// The smallest rectangle around every logical monitor, in desktop coordinates.
struct DesktopBounds {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
DesktopBounds desktopBounds(const DisplayConfigState& state);

// One description per logical monitor, named by its first monitor, in the compositor's order.
std::vector<display::MonitorDescription> describeMonitors(const DisplayConfigState& state);

inline constexpr const char* displayConfigPath = "/org/gnome/Mutter/DisplayConfig";
inline constexpr const char* displayConfigInterface = "org.gnome.Mutter.DisplayConfig";

} // namespace slatewick::platform::gnome
