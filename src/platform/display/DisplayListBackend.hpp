#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::platform {
class MainExecutor;
}

namespace slatewick::platform::display {

// One monitor as the window system describes it.
struct MonitorDescription {
    // Non-zero and stable for as long as the monitor exists.
    std::uint32_t id = 0;
    // Upper-case canonical text; empty when it cannot be read (yet).
    std::optional<std::string> uuid;
    // In global points.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double scaleFactor = 1;
    bool isMain = false;

    friend bool operator==(const MonitorDescription&, const MonitorDescription&) = default;
};

// The notices of a reconfiguration, always called on the main executor: willChange before the
// list is re-read, changed once the window system has settled on the new layout.
struct TopologyNotices {
    std::function<void()> willChange;
    std::function<void()> changed;
};

// The window system's list of monitors. Main thread only.
class DisplayListBackend {
public:
    virtual ~DisplayListBackend() = default;

    // The active monitors in the window system's order; empty when it cannot be read.
    virtual std::vector<MonitorDescription> monitors() = 0;
    // Replaces the notices; no notice runs after the backend is gone.
    virtual void setNotices(TopologyNotices notices) = 0;
};

// The backend of the session's window system (see chooseWindowSystem): X11 or the GNOME
// compositor; nullptr, with the reason logged, when there is neither.
std::unique_ptr<DisplayListBackend> makeDisplayListBackend(const std::string& displayName,
                                                           MainExecutor& executor);

} // namespace slatewick::platform::display
