#pragma once

#include "core/FrontmostAppContext.hpp"
#include "core/WorkspaceConfig.hpp"
#include "input/PencilShortcuts.hpp"
#include "protocol/PencilActionKind.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace slatewick::input {

// Which scenario the last pencil gesture was resolved in, and which two-chord bindings take
// their second chord next. Main thread only.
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

    // The scenario for the application in front: an enabled web scenario whose keyword is in
    // a browser's title first, whatever the order, then the first enabled app scenario whose
    // pattern names the application.
    static std::optional<PencilScenario> resolveScenario(const PencilShortcuts& shortcuts,
                                                         const core::FrontmostAppContext& context);

    // Keeps the route while the same process of the same application is in front and its
    // configuration still resolves the same scenario (a browser's new title may pick another
    // one); otherwise forgets it, so that a two-chord binding starts again with its first chord.
    void refreshRoute(const core::FrontmostAppContext& context, std::optional<std::int32_t> pid);

    // The workspace document for the iPad: its pencil gestures say only what the iPad itself
    // does (sidebar, move and zoom); everything else is a key the host sends.
    static core::WorkspaceConfig clientWorkspaceConfig(core::WorkspaceConfig config,
                                                       const core::FrontmostAppContext& context,
                                                       const PencilShortcuts& shortcuts);
};

} // namespace slatewick::input
