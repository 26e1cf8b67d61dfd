#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::platform {

// One line of a menu, as the shell builds it and the tray icon or the window shows it.
struct MenuEntry {
    enum class Kind { action, radio, label, separator };

    Kind kind = Kind::action;
    // What the activation handler receives; empty for labels and separators.
    std::string id;
    std::string label;
    bool enabled = true;
    // Radio entries only.
    bool checked = false;
    // Shown beside the label only ("Ctrl+R"); keys are handled by the shell.
    std::string shortcut;

    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

using MenuEntries = std::vector<MenuEntry>;
// Main thread; the id of the chosen entry.
using MenuActivated = std::function<void(std::string_view id)>;

} // namespace slatewick::platform
