#include "shell/window/WorkspacePane.hpp"

namespace slatewick::shell {
namespace {

struct Row {
    std::string_view raw;
    std::string_view titleKey;
};

constexpr std::array<Row, 5> rows{{
    {"display", "pane.display"},
    {"pencil", "pane.pencil"},
    {"sidebar", "pane.sidebar"},
    {"gestures", "pane.gestures"},
    {"general", "pane.general"},
}};

std::size_t indexOf(WorkspacePane pane) {
    return static_cast<std::size_t>(pane);
}

} // namespace

std::string_view rawValue(WorkspacePane pane) {
    return rows[indexOf(pane)].raw;
}

std::optional<WorkspacePane> workspacePaneFromRaw(std::string_view raw) {
    for (const auto pane : allWorkspacePanes) {
        if (rawValue(pane) == raw) {
            return pane;
        }
    }
    return std::nullopt;
}

std::string_view titleKey(WorkspacePane pane) {
    return rows[indexOf(pane)].titleKey;
}

char shortcutDigit(WorkspacePane pane) {
    return static_cast<char>('1' + indexOf(pane));
}

} // namespace slatewick::shell
