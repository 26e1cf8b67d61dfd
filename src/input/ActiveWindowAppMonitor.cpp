#include "input/ActiveWindowAppMonitor.hpp"

#include "core/KnownBrowsers.hpp"
#include "core/UnicodeText.hpp"

#include <utility>

namespace slatewick::input {

ActiveWindowAppMonitor::ActiveWindowAppMonitor(platform::ActiveWindowSource& source,
                                               std::string ownBundleID)
    : source_(source), ownBundleID_(std::move(ownBundleID)) {
    readFrontmostApplication();
}

ActiveWindowAppMonitor::~ActiveWindowAppMonitor() {
    stopMonitoring();
}

void ActiveWindowAppMonitor::setOnActiveAppChanged(AppChangedHandler handler) {
    onActiveAppChanged_ = std::move(handler);
}

std::optional<FrontmostAppMonitor::RunningApp> ActiveWindowAppMonitor::frontmostApplication() {
    auto window = source_.activeWindow();
    if (!window) {
        return std::nullopt;
    }
    auto name = window->applicationName.empty() ? window->applicationID : window->applicationName;
    return RunningApp{std::move(window->applicationID), std::move(name), window->pid};
}

bool ActiveWindowAppMonitor::readFrontmostApplication() {
    const auto app = frontmostApplication();
    if (!app || !isEligibleApp(app->bundleIdentifier, ownBundleID_)) {
        return false;
    }
    currentPID_ = app->pid;
    std::optional<std::string> title;
    if (app->pid && core::isBrowser(app->bundleIdentifier)) {
        title = focusedWindowTitle(*app->pid);
    }
    currentApp_ = AppInfo{app->bundleIdentifier, app->appName, std::move(title)};
    return true;
}

void ActiveWindowAppMonitor::startMonitoring() {
    if (monitoring_) {
        return;
    }
    if (readFrontmostApplication() && currentPID_ &&
        core::isBrowser(currentApp_.bundleIdentifier)) {
        observeBrowser(*currentPID_);
    }
    monitoring_ = true;
    source_.start([this](platform::ActiveWindowSource::Change change) { handleChange(change); });
}

void ActiveWindowAppMonitor::stopMonitoring() {
    if (!monitoring_) {
        return;
    }
    // After stop the source calls nothing more, so the handler above never outlives us.
    source_.stop();
    monitoring_ = false;
    stopObservingBrowser();
}

void ActiveWindowAppMonitor::handleChange(platform::ActiveWindowSource::Change change) {
    if (!monitoring_) {
        return;
    }
    if (change == platform::ActiveWindowSource::Change::title) {
        if (observedBrowserPID_) {
            refreshWindowTitle();
        }
        return;
    }
    const auto app = frontmostApplication();
    if (!app || app->bundleIdentifier.empty()) {
        return;
    }
    handleActivation(app->bundleIdentifier, app->appName, app->pid, std::nullopt);
}

void ActiveWindowAppMonitor::observeBrowser(std::int32_t pid) {
    if (pid < 1) {
        stopObservingBrowser();
        return;
    }
    // The X11 source follows the active window's title by itself; observing is deciding to
    // listen to it.
    observedBrowserPID_ = pid;
}

void ActiveWindowAppMonitor::stopObservingBrowser() {
    observedBrowserPID_.reset();
}

std::optional<std::string> ActiveWindowAppMonitor::focusedWindowTitle(std::int32_t pid) {
    auto window = source_.activeWindow();
    if (!window || window->pid != pid || !window->title) {
        return std::nullopt;
    }
    // Scenarios match on the title's words: padding is not part of it, and a blank title is
    // no title at all.
    auto title = core::unicode::trimmingWhitespaceAndNewlines(*window->title);
    if (title.empty()) {
        return std::nullopt;
    }
    return title;
}

void ActiveWindowAppMonitor::handleActivation(const std::string& bundleID,
                                              const std::string& appName,
                                              std::optional<std::int32_t> pid,
                                              std::optional<std::string> windowTitle) {
    if (!isEligibleApp(bundleID, ownBundleID_)) {
        return;
    }
    const bool samePID = currentPID_ == pid;
    currentPID_ = pid;
    const bool browser = pid && core::isBrowser(bundleID);
    if (!windowTitle && browser) {
        windowTitle = focusedWindowTitle(*pid);
    }
    if (browser) {
        observeBrowser(*pid);
    } else {
        stopObservingBrowser();
    }
    AppInfo next{bundleID, appName, std::move(windowTitle)};
    if (samePID && next == currentApp_) {
        return;
    }
    currentApp_ = std::move(next);
    if (onActiveAppChanged_) {
        onActiveAppChanged_(currentApp_);
    }
}

FrontmostAppMonitor::AppInfo ActiveWindowAppMonitor::refreshWindowTitle() {
    if (!core::isBrowser(currentApp_.bundleIdentifier) || !currentPID_) {
        return currentApp_;
    }
    auto title = focusedWindowTitle(*currentPID_);
    if (title == currentApp_.windowTitle) {
        return currentApp_;
    }
    currentApp_.windowTitle = std::move(title);
    if (onActiveAppChanged_) {
        onActiveAppChanged_(currentApp_);
    }
    return currentApp_;
}

} // namespace slatewick::input
