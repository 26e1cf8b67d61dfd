#include "platform/webview/DecorationLayout.hpp"

#include <gtest/gtest.h>

namespace slatewick::platform::webview {
namespace {

using Button = DecorationLayout::Button;

TEST(DecorationLayoutTest, TheButtonsGoWhereTheDesktopListsThem) {
    struct Case {
        const char* layout;
        DecorationLayout expected;
    };
    const Case cases[] = {
        {"close,minimize,maximize:",
         {{Button::close, Button::minimize, Button::maximize}, false, true}},
        {":minimize,maximize,close",
         {{Button::minimize, Button::maximize, Button::close}, true, false}},
        // GNOME's own default: only close, at the right; the menu where the desktop's is.
        {"appmenu:close", {{Button::close}, true, false}},
        {"icon,menu:minimize,close", {{Button::minimize, Button::close}, true, false}},
        {"close:menu", {{Button::close}, false, true}},
        {"menu,close,maximize:", {{Button::close, Button::maximize}, false, false}},
        // Buttons on both ends: the row stays where close is.
        {"maximize:close", {{Button::close}, true, false}},
        {" close , spacer , maximize :", {{Button::close, Button::maximize}, false, true}},
        // Nothing usable: close is still offered, at the right end.
        {"", {{Button::close}, true, false}},
        {"menu:", {{Button::close}, true, false}},
        {"minimize,minimize,bogus", {{Button::close, Button::minimize}, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(parseDecorationLayout(c.layout), c.expected);
    }
}

} // namespace
} // namespace slatewick::platform::webview
