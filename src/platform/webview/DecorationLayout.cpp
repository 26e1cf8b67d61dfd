/*
 * Reduces a two-ended layout text to one row of window buttons and a side for the menu. readSide
 * parses each end into known buttons and a menu flag, then parseDecorationLayout picks one end for
 * the buttons, adds close if it is missing and places the menu. Buttons listed at the other end
 * are dropped.
 */
#include "platform/webview/DecorationLayout.hpp"

#include <algorithm>
#include <optional>

namespace slatewick::platform::webview {
namespace {

using Button = DecorationLayout::Button;

std::optional<Button> buttonNamed(std::string_view name) {
    if (name == "close") {
        return Button::close;
    }
    if (name == "minimize") {
        return Button::minimize;
    }
    if (name == "maximize") {
        return Button::maximize;
    }
    return std::nullopt;
}

struct Side {
    std::vector<Button> buttons;
    bool menu = false;
};

Side readSide(std::string_view text) {
    Side side;
    while (!text.empty()) {
        const auto comma = text.find(',');
        // Without a comma the count is npos, so the name is all the remaining text, and the next
        // line empties it to end the loop.
        auto name = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        // A repeated button keeps its first position. Unknown names and empty entries are skipped.
        if (const auto button = buttonNamed(name);
            button &&
            std::find(side.buttons.begin(), side.buttons.end(), *button) == side.buttons.end()) {
            side.buttons.push_back(*button);
        } else if (name == "menu" || name == "appmenu") {
            side.menu = true;
        }
    }
    return side;
}

bool contains(const std::vector<Button>& buttons, Button button) {
    return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

} // namespace

DecorationLayout parseDecorationLayout(std::string_view layout) {
    const auto colon = layout.find(':');
    // Without a colon the whole text counts as the left end.
    const auto left = readSide(layout.substr(0, colon));
    const auto right =
        readSide(colon == std::string_view::npos ? std::string_view() : layout.substr(colon + 1));
    DecorationLayout result;
    // One row of buttons: the end that has close, else the end that has any.
    const bool closeLeft = contains(left.buttons, Button::close);
    const bool closeRight = contains(right.buttons, Button::close);
    // Right wins when both ends have close or when neither has it and the left is empty. So
    // "close:minimize" gives the left end, "minimize:" also the left, and an empty text the right.
    result.buttonsAtRight = closeRight || (!closeLeft && left.buttons.empty());
    result.buttons = result.buttonsAtRight ? right.buttons : left.buttons;
    if (!contains(result.buttons, Button::close)) {
        // A missing close goes to the outer edge: ":minimize,maximize" becomes minimize, maximize,
        // close, while "minimize:" becomes close, minimize.
        result.buttons.insert(result.buttonsAtRight ? result.buttons.end() : result.buttons.begin(),
                              Button::close);
    }
    // One end alone naming a menu decides the side. With "menu:close" it is the left; if both or
    // neither name one, it goes opposite the buttons.
    if (left.menu != right.menu) {
        result.menuAtRight = right.menu;
    } else {
        result.menuAtRight = !result.buttonsAtRight;
    }
    return result;
}

} // namespace slatewick::platform::webview
