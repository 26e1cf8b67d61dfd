#pragma once

#include "platform/webview/WebWindow.hpp"
#include "shell/window/DesktopWebViewControl.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// The main window's web view as the page and the bridge see it: parts of the page's header and
// sidebar move the window like a title bar (a double click in the header maximises it), the
// place of the window buttons and of the window's menu button, at whichever ends of the header
// the desktop puts them, is told to the page so its header leaves room for both, single keys
// are recorded for the page's shortcut editors before any accelerator sees them, and the
// context menu loses its navigation items. Main thread only.
class DraggableDesktopWebView final : public DesktopWebViewControl {
public:
    // The header's room for the window buttons: x at its left end, right at its right end, and
    // the buttons' vertical centre y.
    struct Metrics {
        double x = 0;
        double y = 0;
        double right = 0;
        friend bool operator==(const Metrics&, const Metrics&) = default;
    };
    static constexpr Metrics fullScreenMetrics{16, 20, 16};
    static constexpr Metrics fallbackMetrics{91, 26, 60};
    // Between a window button and the page's own controls.
    static constexpr double windowButtonGap = 12;
    // Until the page reports what in its header it handles itself, its right end stays its own.
    static constexpr double unreportedHeaderReserve = 148;
    static constexpr double unreportedSidebarDragStart = 300;

    explicit DraggableDesktopWebView(platform::webview::WebWindow& window);

    // DesktopWebViewControl
    void evaluateJavaScript(const std::string& script) override;
    std::string currentURI() const override;
    std::optional<RecordingOwner> recordingOwner() const override { return recordingOwner_; }
    void setRecordingOwner(std::optional<RecordingOwner> owner) override {
        recordingOwner_ = owner;
    }
    void updateRecordingMonitor() override;
    void applyWindowMetrics(bool force) override;
    void setInteractiveExclusionRects(std::vector<core::DisplayRect> rects) override {
        interactiveExclusionRects_ = std::move(rects);
    }
    void setSidebarNavBottomY(double y) override { sidebarNavBottomY_ = y; }
    void setSidebarWidth(double width) override { sidebarWidth_ = width; }
    void setSidebarVisible(bool visible) override { isSidebarVisible_ = visible; }
    bool hasWindow() const override { return true; }
    bool isKeyWindow() const override;

    // A press on the view: true when it moved or maximised the window.
    bool handleButtonPress(const platform::webview::ButtonPress& press);
    // A key press before anything else sees it: true when it was taken as a recorded key.
    bool deliverRecordedKey(const platform::webview::KeyPress& press);
    bool isWindowDragRegion(double x, double y) const;
    Metrics trafficLightMetrics() const;
    static bool keepContextMenuItem(std::string_view identifier);

    double headerHeight() const { return headerHeight_; }
    std::optional<Metrics> lastTrafficLightMetrics() const { return lastTrafficLightMetrics_; }
    bool isRecording() const { return recording_; }

    // The script that hands a recorded key to the page; the JSON is the key's description.
    static std::string recordedKeyScript(std::string_view json);
    // Shortest decimal that reads back exactly, always with a digit after the point.
    static std::string scriptNumber(double value);

private:
    platform::webview::WebWindow& window_;
    double headerHeight_ = 52;
    std::optional<Metrics> lastTrafficLightMetrics_;
    std::vector<core::DisplayRect> interactiveExclusionRects_;
    std::optional<double> sidebarNavBottomY_;
    double sidebarWidth_ = 216;
    bool isSidebarVisible_ = true;
    bool recording_ = false;
    std::optional<RecordingOwner> recordingOwner_;
};

} // namespace slatewick::shell
