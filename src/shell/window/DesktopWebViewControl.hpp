#pragma once

#include "core/DisplayRect.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// Which of the page's shortcut editors receives the next recorded key.
enum class RecordingOwner { pencil, quickKey };

inline std::string_view rawValue(RecordingOwner owner) {
    return owner == RecordingOwner::pencil ? "pencil" : "quickKey";
}

inline std::optional<RecordingOwner> recordingOwnerFromRaw(std::string_view raw) {
    if (raw == "pencil")
        return RecordingOwner::pencil;
    if (raw == "quickKey")
        return RecordingOwner::quickKey;
    return std::nullopt;
}

// What the page bridge drives on the main window's web view: scripts into the page, key
// recording for the shortcut editors, window-button metrics and the page's drag geometry.
// The window's web view implements it; tests use a fake. Main thread only.
class DesktopWebViewControl {
public:
    virtual ~DesktopWebViewControl() = default;

    // Runs a script in the page; its result and any script error are ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    // The page's address now (e.g. "slatewick://ui/index.html"); empty before the first load.
    virtual std::string currentURI() const = 0;

    virtual std::optional<RecordingOwner> recordingOwner() const = 0;
    virtual void setRecordingOwner(std::optional<RecordingOwner> owner) = 0;
    // Starts or stops taking keys to match recordingOwner().
    virtual void updateRecordingMonitor() = 0;

    // Tells the page where the window buttons are; without force only when they moved.
    virtual void applyWindowMetrics(bool force) = 0;

    // Drag geometry in page coordinates (origin top left, y down).
    virtual void setInteractiveExclusionRects(std::vector<core::DisplayRect> rects) = 0;
    virtual void setSidebarNavBottomY(double y) = 0;
    virtual void setSidebarWidth(double width) = 0;
    virtual void setSidebarVisible(bool visible) = 0;

    // The main window still exists / has the keyboard focus.
    virtual bool hasWindow() const = 0;
    virtual bool isKeyWindow() const = 0;
};

} // namespace slatewick::shell
