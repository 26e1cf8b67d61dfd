#include "input/PencilMigration.hpp"

#include "core/Overloaded.hpp"

#include <algorithm>
#include <variant>

namespace slatewick::input {

namespace {

constexpr std::uint16_t kNoKey = 0xFFFF;

PencilChord chordOf(const core::DoubleTapKeySpec& key) {
    return {key.keyCode, key.modifiers};
}

} // namespace

PencilBinding bindingFromProAction(const core::PencilProAction& action) {
    using Kind = core::PencilProAction::Kind;
    using Preset = PencilBinding::Preset;
    switch (action.kind()) {
    case Kind::toggleSidebar:
        return PencilBinding::builtin(Preset::toggleSidebar);
    case Kind::undo:
        return PencilBinding::builtin(Preset::undo);
    case Kind::redo:
        return PencilBinding::builtin(Preset::redo);
    case Kind::toggleEraserBrush:
        return PencilBinding::builtin(Preset::toggleEraserBrush);
    case Kind::eyedropper:
        return PencilBinding::builtin(Preset::eyedropper);
    case Kind::toggleMoveAndZoom:
        return PencilBinding::builtin(Preset::toggleMoveAndZoom);
    case Kind::customShortcut:
        break;
    }
    const auto& chord = action.chord();
    if (chord.keyCode == kNoKey) {
        return PencilBinding::builtin(Preset::disabled);
    }
    return PencilBinding::key({chord.keyCode, chord.modifiers});
}

PencilBinding bindingFromBehavior(const core::DoubleTapBehavior& behavior) {
    using Behavior = core::DoubleTapBehavior;
    return std::visit(core::Overloaded{
                          [](const Behavior::SingleKeyToggle& toggle) {
                              return PencilBinding::key(chordOf(toggle.key));
                          },
                          [](const Behavior::SingleAction& action) {
                              return PencilBinding::key(chordOf(action.key));
                          },
                          // The secondary key comes first: the first double tap used to send it.
                          [](const Behavior::DualKeySwap& swap) {
                              return PencilBinding::alternate(chordOf(swap.secondary),
                                                              chordOf(swap.primary));
                          },
                          [](const Behavior::Disabled&) {
                              return PencilBinding::builtin(PencilBinding::Preset::disabled);
                          },
                      },
                      behavior.value());
}

PencilShortcuts migratedPencilShortcuts(const core::WorkspaceConfig& config,
                                        std::span<const core::DoubleTapScenarioRule> rules,
                                        const PencilCatalog& catalog) {
    using MatcherKind = core::DoubleTapScenarioMatcher::Kind;
    PencilShortcuts result;
    result.version = 1;
    result.squeeze = bindingFromProAction(config.pencilSqueeze);
    result.doubleTap = bindingFromProAction(config.pencilDoubleTap);
    std::vector<PencilScenario> scenarios = catalog.defaults;
    std::vector<PencilScenario> additions;

    for (const auto& rule : rules) {
        const auto& matcher = rule.matcher();
        if (matcher.kind() == MatcherKind::anyApp) {
            if (rule.isEnabled) {
                result.doubleTap = bindingFromBehavior(rule.behavior());
            } else if (rule.id() == core::DoubleTapScenarioRule::builtInGeneralID) {
                result.doubleTap = PencilBinding::builtin(PencilBinding::Preset::disabled);
            }
            continue;
        }
        const bool native = matcher.kind() == MatcherKind::nativeApp;
        PencilScenario scenario;
        scenario.id = rule.id();
        scenario.name = rule.name();
        scenario.kind = native ? PencilScenario::Kind::app : PencilScenario::Kind::web;
        scenario.enabled = rule.isEnabled;
        scenario.patterns = matcher.patterns();
        scenario.legacyPrefix = native;
        scenario.doubleTap = bindingFromBehavior(rule.behavior());

        const auto sameID = [&](const PencilScenario& s) {
            return s.id == scenario.id;
        };
        if (const auto existing = std::find_if(scenarios.begin(), scenarios.end(), sameID);
            existing != scenarios.end()) {
            *existing = std::move(scenario);
        } else {
            std::erase_if(additions, sameID);
            additions.push_back(std::move(scenario));
        }
    }

    result.scenarios = std::move(additions);
    result.scenarios.insert(result.scenarios.end(), std::make_move_iterator(scenarios.begin()),
                            std::make_move_iterator(scenarios.end()));
    return result;
}

PencilShortcuts migratedPencilShortcuts(const core::WorkspaceConfig& config,
                                        std::span<const core::DoubleTapScenarioRule> rules) {
    return migratedPencilShortcuts(config, rules, loadPencilCatalog());
}

} // namespace slatewick::input
