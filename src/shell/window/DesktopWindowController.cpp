#include "shell/window/DesktopWindowController.hpp"

#include "shell/window/DesktopUISchemeHandler.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace slatewick::shell {

using platform::webview::Rect;

DesktopWindowController::DesktopWindowController(platform::webview::WebWindow& window,
                                                 platform::DefaultsStore& defaults, bool keepsFrame,
                                                 BridgeHooks hooks)
    : window_(window), defaults_(defaults), keepsFrame_(keepsFrame), hooks_(std::move(hooks)),
      webView_(window) {
    platform::webview::WebWindow::Handlers handlers;
    handlers.closeRequested = [this] {
        stopKeyRecording();
        recordWindowFrame();
        window_.hide();
        setVisible(false);
    };
    handlers.stateChanged = [this] {
        if (!window_.hasFocus() || window_.isIconified()) {
            stopKeyRecording();
        }
        reportWindowVisibility();
        if (hooks_.setWindowActive) {
            hooks_.setWindowActive(window_.hasFocus());
        }
        webView_.applyWindowMetrics(false);
    };
    handlers.geometryChanged = [this] {
        webView_.applyWindowMetrics(false);
        recordWindowFrame();
    };
    handlers.navigationStarted = [this] {
        resetForNewPage();
    };
    handlers.webProcessTerminated = [this] {
        resetForNewPage();
        window_.reload();
    };
    handlers.scriptMessage = [this](std::string_view json) {
        if (hooks_.scriptMessage) {
            hooks_.scriptMessage(json);
        }
    };
    handlers.keyPress = [this](const platform::webview::KeyPress& press) {
        return webView_.deliverRecordedKey(press) || (hooks_.shortcut && hooks_.shortcut(press));
    };
    handlers.buttonPress = [this](const platform::webview::ButtonPress& press) {
        return webView_.handleButtonPress(press);
    };
    handlers.keepContextMenuItem = &DraggableDesktopWebView::keepContextMenuItem;
    window_.setHandlers(std::move(handlers));
    restoreWindowFrame();
    setVisible(false);
    window_.load(DesktopUISchemeHandler::startURI);
}

DesktopWindowController::~DesktopWindowController() {
    if (hooks_.resetTelemetryRequest) {
        hooks_.resetTelemetryRequest();
    }
    window_.setHandlers({});
}

void DesktopWindowController::presentWindow() {
    window_.present();
    reportWindowVisibility();
    webView_.applyWindowMetrics(false);
    window_.evaluateJavaScript("window.__syncTelemetry && window.__syncTelemetry()");
}

void DesktopWindowController::reportWindowVisibility() {
    setVisible(window_.isMapped() && !window_.isIconified());
}

void DesktopWindowController::setVisible(bool visible) {
    if (reportedVisible_ == visible) {
        return;
    }
    reportedVisible_ = visible;
    if (hooks_.setWindowVisible) {
        hooks_.setWindowVisible(visible);
    }
}

void DesktopWindowController::stopKeyRecording() {
    webView_.setRecordingOwner(std::nullopt);
    webView_.updateRecordingMonitor();
}

void DesktopWindowController::resetForNewPage() {
    stopKeyRecording();
    if (hooks_.resetTelemetryRequest) {
        hooks_.resetTelemetryRequest();
    }
}

std::optional<Rect> DesktopWindowController::parseFrame(std::string_view text) {
    std::vector<double> numbers;
    int pieces = 0;
    for (std::size_t start = 0; start <= text.size() && pieces < 4;) {
        auto end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string piece(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) {
            continue;
        }
        ++pieces;
        char* parsedEnd = nullptr;
        const double value = std::strtod(piece.c_str(), &parsedEnd);
        if (parsedEnd == piece.c_str() + piece.size()) {
            numbers.push_back(value);
        }
    }
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    for (const double n : numbers) {
        if (!std::isfinite(n)) {
            return std::nullopt;
        }
    }
    if (numbers[2] <= 0 || numbers[3] <= 0) {
        return std::nullopt;
    }
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::string DesktopWindowController::formatFrame(const Rect& frame) {
    const auto whole = [](double v) {
        return std::to_string(std::llround(v));
    };
    return whole(frame.x) + " " + whole(frame.y) + " " + whole(frame.width) + " " +
           whole(frame.height);
}

void DesktopWindowController::restoreWindowFrame() {
    const auto screens = window_.workAreas();
    const auto saved = parseFrame(defaults_.string(frameKey).value_or(""));
    if (saved) {
        for (const auto& screen : screens) {
            if (saved->intersects(screen)) {
                window_.setFrame(*saved);
                return;
            }
        }
    }
    if (screens.empty()) {
        return;
    }
    const Rect current = window_.frame();
    const double width = std::min(saved ? saved->width : current.width, screens[0].width);
    const double height = std::min(saved ? saved->height : current.height, screens[0].height);
    const double midX = screens[0].x + screens[0].width / 2;
    const double midY = screens[0].y + screens[0].height / 2;
    window_.setFrame(
        {std::round(midX - width * 0.5), std::round(midY - height * 0.5), width, height});
}

void DesktopWindowController::recordWindowFrame() {
    if (!keepsFrame_ || !window_.isMapped() || window_.isIconified() || window_.isFullscreen()) {
        return;
    }
    try {
        defaults_.set(frameKey, formatFrame(window_.frame()));
    } catch (...) {
        // A frame that cannot be stored is simply not kept.
    }
}

} // namespace slatewick::shell
