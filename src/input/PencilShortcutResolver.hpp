#pragma once

#include "core/FrontmostAppContext.hpp"
#include "input/PencilShortcuts.hpp"
#include "protocol/PencilActionKind.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace slatewick::input {

// Which scenario the last pencil gesture was resolved in, and which two-chord bindings take
// their second chord next. Main thread only.
//
// Only what the coordinator relies on is here so far; resolution itself arrives with the
// pencil gesture dispatch.
struct PencilShortcutResolver {
    struct Route {
        std::uint64_t generation = 0;
        std::string bundleID;
        std::optional<std::int32_t> pid;
        std::optional<std::string> scenario;
        PencilShortcuts config;

        friend bool operator==(const Route&, const Route&) = default;
    };

    std::optional<Route> route;
    // Cleared whenever the route is replaced or cleared.
    std::set<protocol::PencilActionKind> second;

    friend bool operator==(const PencilShortcutResolver&, const PencilShortcutResolver&) = default;

    // Keeps the route while the same process of the same application is in front; otherwise
    // forgets it, so that a two-chord binding starts again with its first chord.
    void refreshRoute(const core::FrontmostAppContext& context, std::optional<std::int32_t> pid);
};

} // namespace slatewick::input
