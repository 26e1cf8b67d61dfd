/*
 * Runs decideNavigation() over a table of addresses, each expected to load in the main frame, open
 * outside the program or be refused.
 */
#include "platform/webview/NavigationPolicy.hpp"

#include <gtest/gtest.h>

namespace slatewick::platform::webview {
namespace {

TEST(NavigationPolicyTest, TheMainFrameStaysWithinThePagesFolder) {
    struct Case {
        const char* uri;
        NavigationDecision decision;
    };
    const Case cases[] = {
        {"slatewick://ui/index.html", NavigationDecision::allow},
        {"slatewick://ui", NavigationDecision::allow},
        {"slatewick://ui/#pencil", NavigationDecision::allow},
        {"SLATEWICK://ui/index.html", NavigationDecision::allow},
        {"slatewick://other/index.html", NavigationDecision::refuse},
        {"slatewick://uix/index.html", NavigationDecision::refuse},
        {"https://example.com/help", NavigationDecision::openExternally},
        {"HTTP://example.com", NavigationDecision::openExternally},
        {"mailto:help@example.com", NavigationDecision::openExternally},
        {"https://", NavigationDecision::refuse},
        {"file:///etc/passwd", NavigationDecision::refuse},
        {"javascript:alert(1)", NavigationDecision::refuse},
        {"data:text/html,hi", NavigationDecision::refuse},
        {"about:blank", NavigationDecision::refuse},
        {"", NavigationDecision::refuse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decideNavigation(c.uri), c.decision) << c.uri;
    }
}

} // namespace
} // namespace slatewick::platform::webview
