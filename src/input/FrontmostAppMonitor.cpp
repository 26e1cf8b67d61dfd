#include "input/FrontmostAppMonitor.hpp"

#include "core/UnicodeText.hpp"

namespace slatewick::input {

bool FrontmostAppMonitor::isEligibleApp(std::string_view bundleID, std::string_view ownBundleID) {
    const auto trimmed = core::unicode::trimmingWhitespaceAndNewlines(bundleID);
    if (trimmed.empty()) {
        return false;
    }
    return core::unicode::lowercased(trimmed) != core::unicode::lowercased(ownBundleID);
}

} // namespace slatewick::input
