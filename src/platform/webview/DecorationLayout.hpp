#pragma once

#include <string_view>
#include <vector>

namespace slatewick::platform::webview {

// Where the desktop wants a window's buttons, read from GTK's `gtk-decoration-layout`
// ("close,minimize,maximize:menu", "appmenu:close", ":minimize,maximize,close"): the part
// before the colon is the left end, the part after it the right end.
struct DecorationLayout {
    enum class Button { close, minimize, maximize };

    // The window buttons the desktop lists, in its order; close is never missing, since the
    // page's own header is the window's only title bar.
    std::vector<Button> buttons;
    bool buttonsAtRight = false;
    // The window's menu button: where the desktop puts its menu, else opposite the buttons.
    bool menuAtRight = true;

    friend bool operator==(const DecorationLayout&, const DecorationLayout&) = default;
};

DecorationLayout parseDecorationLayout(std::string_view layout);

} // namespace slatewick::platform::webview
