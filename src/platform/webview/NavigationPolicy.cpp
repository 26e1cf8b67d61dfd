/*
 * Sorts an address by its first characters alone, without parsing it as a URI. The page's own
 * addresses stay in the view, three web and mail prefixes go outside, and the rest, an empty
 * address included, is refused.
 */
#include "platform/webview/NavigationPolicy.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace slatewick::platform::webview {

NavigationDecision decideNavigation(std::string_view uri) {
    // The scheme is case-insensitive; the host of the page's own addresses is not.
    std::string lower(uri.substr(0, std::min<std::size_t>(uri.size(), 16)));
    // Sixteen characters cover the longest prefix compared, "slatewick:" with its ten.
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view head = lower;
    if (head.starts_with("slatewick:")) {
        const auto rest = uri.substr(std::string_view("slatewick:").size());
        if (rest == "//ui" || rest.starts_with("//ui/") || rest.starts_with("//ui?") ||
            rest.starts_with("//ui#")) {
            return NavigationDecision::allow;
        }
        return NavigationDecision::refuse;
    }
    static constexpr std::array<std::string_view, 3> external{"https://", "http://", "mailto:"};
    for (const auto prefix : external) {
        if (head.starts_with(prefix) && uri.size() > prefix.size()) {
            return NavigationDecision::openExternally;
        }
    }
    return NavigationDecision::refuse;
}

} // namespace slatewick::platform::webview
