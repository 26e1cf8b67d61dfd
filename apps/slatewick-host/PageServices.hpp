#pragma once

#include "CoordinatorAssembly.hpp"

#include "platform/MainExecutor.hpp"
#include "shell/bridge/DesktopUIBridge.hpp"
#include "shell/bridge/PageUpdateChecker.hpp"

#include <memory>

namespace slatewick::app {

// The page bridge with the desktop services it reaches: clipboard, running applications, the
// application picker, starting at login and the settings pages. Main thread only.
class PageServices {
public:
    PageServices(platform::MainExecutor& executor, CoordinatorAssembly& services,
                 shell::PageUpdateChecker& updates);
    ~PageServices();
    PageServices(const PageServices&) = delete;
    PageServices& operator=(const PageServices&) = delete;

    const std::shared_ptr<shell::DesktopUIBridge>& bridge() const { return bridge_; }

private:
    struct Desktop;
    std::unique_ptr<Desktop> desktop_;
    CoordinatorAssembly& services_;
    std::shared_ptr<shell::DesktopUIBridge> bridge_;
};

} // namespace slatewick::app
