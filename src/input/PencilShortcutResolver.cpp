#include "input/PencilShortcutResolver.hpp"

#include "core/DoubleTapScenarioMatcher.hpp"
#include "core/UnicodeText.hpp"

namespace slatewick::input {

namespace {

bool namesApplication(const PencilScenario& scenario, const core::FrontmostAppContext& context) {
    if (scenario.legacyPrefix.value_or(false)) {
        return core::DoubleTapScenarioMatcher::nativeApp(scenario.patterns).matches(context);
    }
    const auto bundle = core::unicode::lowercased(context.bundleID);
    for (const auto& pattern : scenario.patterns) {
        if (core::unicode::canonicallyEqual(core::unicode::lowercased(pattern), bundle)) {
            return true;
        }
    }
    return false;
}

core::PencilProAction clientAction(const PencilBinding& binding) {
    if (binding.type == PencilBinding::Kind::builtin && binding.action) {
        switch (*binding.action) {
        case PencilBinding::Preset::toggleSidebar:
            return core::PencilProAction::toggleSidebar();
        case PencilBinding::Preset::toggleMoveAndZoom:
            return core::PencilProAction::toggleMoveAndZoom();
        default:
            break;
        }
    }
    return core::PencilProAction::unassigned();
}

} // namespace

std::optional<PencilScenario>
PencilShortcutResolver::resolveScenario(const PencilShortcuts& shortcuts,
                                        const core::FrontmostAppContext& context) {
    for (const auto& scenario : shortcuts.scenarios) {
        if (scenario.kind == PencilScenario::Kind::web && scenario.enabled &&
            core::DoubleTapScenarioMatcher::browserWebApp(scenario.patterns).matches(context)) {
            return scenario;
        }
    }
    for (const auto& scenario : shortcuts.scenarios) {
        if (scenario.kind == PencilScenario::Kind::app && scenario.enabled &&
            namesApplication(scenario, context)) {
            return scenario;
        }
    }
    return std::nullopt;
}

void PencilShortcutResolver::refreshRoute(const core::FrontmostAppContext& context,
                                          std::optional<std::int32_t> pid) {
    if (!route) {
        return;
    }
    if (route->pid == pid && route->bundleID == context.bundleID) {
        const auto scenario = resolveScenario(route->config, context);
        const auto id = scenario ? std::optional<std::string>(scenario->id) : std::nullopt;
        if (id == route->scenario) {
            return;
        }
    }
    route.reset();
    second.clear();
}

core::WorkspaceConfig
PencilShortcutResolver::clientWorkspaceConfig(core::WorkspaceConfig config,
                                              const core::FrontmostAppContext& context,
                                              const PencilShortcuts& shortcuts) {
    const auto scenario = resolveScenario(shortcuts, context);
    const auto& squeeze = scenario && scenario->squeeze ? *scenario->squeeze : shortcuts.squeeze;
    const auto& doubleTap =
        scenario && scenario->doubleTap ? *scenario->doubleTap : shortcuts.doubleTap;
    config.pencilSqueeze = clientAction(squeeze);
    config.pencilDoubleTap = clientAction(doubleTap);
    return config;
}

} // namespace slatewick::input
