#include "input/FrontmostAppMonitor.hpp"

namespace slatewick::input {

void FrontmostAppMonitor::startMonitoring() {
    // Without a window-system backend the current application stays as it was set.
}

void FrontmostAppMonitor::observeBrowser(std::int32_t /*pid*/) {}

} // namespace slatewick::input
