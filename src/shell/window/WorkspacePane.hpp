#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace slatewick::shell {

// The page's five settings panes, in the order of the menu and of their Ctrl+1 … Ctrl+5
// shortcuts.
enum class WorkspacePane { display, pencil, sidebar, gestures, general };

inline constexpr std::array<WorkspacePane, 5> allWorkspacePanes{
    WorkspacePane::display, WorkspacePane::pencil, WorkspacePane::sidebar, WorkspacePane::gestures,
    WorkspacePane::general};

std::string_view rawValue(WorkspacePane pane);
// Exact, case-sensitive match of a raw value.
std::optional<WorkspacePane> workspacePaneFromRaw(std::string_view raw);
// The string-table key of the pane's title ("pane.display" …).
std::string_view titleKey(WorkspacePane pane);
// The digit of its shortcut: '1' for display up to '5' for general.
char shortcutDigit(WorkspacePane pane);

} // namespace slatewick::shell
