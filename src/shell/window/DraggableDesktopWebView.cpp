#include "shell/window/DraggableDesktopWebView.hpp"

#include "core/DesktopModifiers.hpp"
#include "platform/events/x11/KeySymTable.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace slatewick::shell {

using platform::webview::ButtonPress;
using platform::webview::KeyPress;

DraggableDesktopWebView::DraggableDesktopWebView(platform::webview::WebWindow& window)
    : window_(window) {}

void DraggableDesktopWebView::evaluateJavaScript(const std::string& script) {
    window_.evaluateJavaScript(script);
}

std::string DraggableDesktopWebView::currentURI() const {
    return window_.currentURI();
}

bool DraggableDesktopWebView::isKeyWindow() const {
    return window_.hasFocus();
}

void DraggableDesktopWebView::updateRecordingMonitor() {
    recording_ = recordingOwner_.has_value();
}

bool DraggableDesktopWebView::isWindowDragRegion(double x, double y) const {
    const auto bounds = window_.viewBounds();
    if (!bounds.contains(x, y)) {
        return false;
    }
    for (const auto& rect : interactiveExclusionRects_) {
        if (x >= rect.x && x <= rect.x + rect.width && y >= rect.y && y <= rect.y + rect.height) {
            return false;
        }
    }
    if (y >= 0 && y <= headerHeight_) {
        return !(interactiveExclusionRects_.empty() && x >= bounds.width - unreportedHeaderReserve);
    }
    if (!isSidebarVisible_ || x < 0 || x >= sidebarWidth_) {
        return false;
    }
    return y > sidebarNavBottomY_.value_or(unreportedSidebarDragStart);
}

bool DraggableDesktopWebView::handleButtonPress(const ButtonPress& press) {
    if (press.button != 1 || !isWindowDragRegion(press.x, press.y)) {
        return false;
    }
    if (press.clickCount == 2) {
        if (press.y <= headerHeight_) {
            window_.toggleMaximized();
        }
        // The second press of a double click in the sidebar already started its drag.
        return true;
    }
    window_.beginMoveDrag(press);
    return true;
}

DraggableDesktopWebView::Metrics DraggableDesktopWebView::trafficLightMetrics() const {
    // The buttons lie over the page in full screen too, so what the window reports wins there
    // as well; only when it reports nothing does full screen mean a header without them.
    const auto unmeasured = window_.isFullscreen() ? fullScreenMetrics : fallbackMetrics;
    const auto buttons = window_.windowButtons();
    if (!buttons) {
        return unmeasured;
    }
    const auto bounds = window_.viewBounds();
    // The desktop puts the buttons at either end: each end leaves room for what lies there,
    // measured from that end's edge.
    const auto atRight = [&](const platform::webview::Rect& r) {
        return r.x + r.width / 2 > bounds.x + bounds.width / 2;
    };
    const auto room = [&](const platform::webview::Rect& r) {
        return atRight(r) ? bounds.x + bounds.width - r.x : r.x + r.width - bounds.x;
    };
    const auto inHeader = [&](const platform::webview::Rect& r) {
        const double centre = r.y + r.height / 2;
        const double taken = room(r);
        return centre > 0 && centre < bounds.height / 2 && taken > 0 && taken < bounds.width / 2;
    };
    const auto& row = buttons->buttons;
    if (!inHeader(row)) {
        return unmeasured;
    }
    Metrics metrics{0, row.y + row.height / 2, 0};
    (atRight(row) ? metrics.right : metrics.x) = room(row) + windowButtonGap;
    if (const auto& menu = buttons->menu) {
        double& end = atRight(*menu) ? metrics.right : metrics.x;
        const double unmeasuredEnd = atRight(*menu) ? unmeasured.right : unmeasured.x;
        end = std::max(end, inHeader(*menu) ? room(*menu) + windowButtonGap : unmeasuredEnd);
    }
    return metrics;
}

void DraggableDesktopWebView::applyWindowMetrics(bool force) {
    if (!force && !lastTrafficLightMetrics_) {
        return;
    }
    const auto metrics = trafficLightMetrics();
    if (!force && metrics == *lastTrafficLightMetrics_) {
        return;
    }
    lastTrafficLightMetrics_ = metrics;
    headerHeight_ = 2 * metrics.y;
    window_.evaluateJavaScript("window.__applyMacWindowMetrics(" + scriptNumber(metrics.y) + ", " +
                               scriptNumber(metrics.x) + ", " + scriptNumber(metrics.right) + ");");
}

bool DraggableDesktopWebView::deliverRecordedKey(const KeyPress& press) {
    // Modifiers alone are not keys to record: they come with the key they modify.
    if (!recording_ || !recordingOwner_ || press.isModifierKey || !window_.hasFocus()) {
        return false;
    }
    const auto keyCode = platform::events::x11::macKeyCodeForKeysym(press.keysym);
    if (!keyCode) {
        // A key the iPad could not send back: swallowed, as the editor is listening.
        return true;
    }
    auto desktop = core::DesktopModifiers();
    if (press.control) {
        desktop = desktop | core::DesktopModifiers::control();
    }
    if (press.alt) {
        desktop = desktop | core::DesktopModifiers::alt();
    }
    if (press.shift) {
        desktop = desktop | core::DesktopModifiers::shift();
    }
    const auto modifiers = core::recordedModifierMask(desktop);
    std::string characters = press.text;
    for (auto& c : characters) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    try {
        protocol::json::Json data = protocol::json::Json::object();
        data["owner"] = std::string(rawValue(*recordingOwner_));
        data["keyCode"] = *keyCode;
        data["modifiers"] = modifiers.rawValue();
        data["label"] = modifiers.symbolString() + characters;
        window_.evaluateJavaScript(recordedKeyScript(protocol::json::serializeJson(data)));
    } catch (...) {
        // Swallowed all the same: the editor was waiting for this key.
    }
    return true;
}

bool DraggableDesktopWebView::keepContextMenuItem(std::string_view identifier) {
    return identifier.find("Reload") == std::string_view::npos &&
           identifier.find("Back") == std::string_view::npos &&
           identifier.find("Forward") == std::string_view::npos;
}

std::string DraggableDesktopWebView::recordedKeyScript(std::string_view json) {
    std::string script = "(() => {\n    const data = ";
    script += json;
    script += ", bridge = window.__slatewick;\n    const pencil = data.owner === 'pencil';\n"
              "    const record = (pencil ? bridge?.onPencilKeyRecorded : "
              "bridge?.onQuickKeyRecorded) ?? bridge?.onKeyRecorded;\n"
              "    if (record) record.call(bridge, data);\n"
              "    else window.__slateWickReceive?.(pencil ? 'pencilKey' : 'quickKey', data);\n"
              "})()";
    return script;
}

std::string DraggableDesktopWebView::scriptNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace slatewick::shell
