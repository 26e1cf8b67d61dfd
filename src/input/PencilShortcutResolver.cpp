#include "input/PencilShortcutResolver.hpp"

namespace slatewick::input {

void PencilShortcutResolver::refreshRoute(const core::FrontmostAppContext& context,
                                          std::optional<std::int32_t> pid) {
    if (!route) {
        return;
    }
    if (route->pid == pid && route->bundleID == context.bundleID) {
        return;
    }
    route.reset();
    second.clear();
}

} // namespace slatewick::input
