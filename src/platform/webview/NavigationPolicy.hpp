#pragma once

#include <string_view>

namespace slatewick::platform::webview {

// What the main frame may do with an address it is asked to navigate to: stay within the
// page's own folder, hand a web or mail link to the user's browser, or nothing.
enum class NavigationDecision { allow, openExternally, refuse };

NavigationDecision decideNavigation(std::string_view uri);

} // namespace slatewick::platform::webview
