#include "session/PencilActionDispatcher.hpp"

#include "core/KeyPhase.hpp"
#include "core/MacVirtualKeyCode.hpp"
#include "core/Overloaded.hpp"
#include "core/ShortcutProfileMatcher.hpp"

#include <variant>
#include <vector>

namespace slatewick::session {

namespace {

using input::PencilBinding;
using input::PencilChord;

std::vector<PencilChord> chordsOf(const PencilBinding& binding,
                                  const core::ShortcutProfile& profile) {
    if (!binding.action) {
        return binding.keys.value_or(std::vector<PencilChord>{});
    }
    const core::ModifierMask command = core::ModifierMask::command();
    switch (*binding.action) {
    case PencilBinding::Preset::toggleEraserBrush:
        return std::visit(
            core::Overloaded{
                [](const core::EraserSwitchMode::SingleKeyToggle& toggle) {
                    return std::vector<PencilChord>{{toggle.keyCode, toggle.modifiers}};
                },
                [](const core::EraserSwitchMode::DualKeySwap& swap) {
                    return std::vector<PencilChord>{{swap.eraserKeyCode, swap.eraserModifiers},
                                                    {swap.brushKeyCode, swap.brushModifiers}};
                },
            },
            profile.eraserSwitchMode.value());
    case PencilBinding::Preset::undo:
        return {{core::MacVirtualKeyCode::z, command}};
    case PencilBinding::Preset::redo:
        return {{core::MacVirtualKeyCode::z,
                 core::ModifierMask{core::ModifierMask::command(), core::ModifierMask::shift()}}};
    case PencilBinding::Preset::eyedropper:
        return {{profile.eyedropperKeyCode.value_or(core::MacVirtualKeyCode::i), {}}};
    case PencilBinding::Preset::toggleSidebar:
    case PencilBinding::Preset::toggleMoveAndZoom:
    case PencilBinding::Preset::disabled:
        // These act on the iPad.
        return {};
    }
    return {};
}

} // namespace

void PencilActionDispatcher::dispatch(const protocol::PencilActionPacket& action,
                                      input::PencilShortcutResolver& resolver,
                                      std::uint64_t generation, const HostSettings& settings) {
    if (action.phase != protocol::ActionPhase::ended) {
        return;
    }
    const auto frontmost = monitor_.frontmostApplication();
    // A blank id or the host's own window: the monitor keeps describing the application before
    // it, and a chord resolved for that one must not land in this one.
    if (!frontmost || !input::FrontmostAppMonitor::isEligibleApp(frontmost->bundleIdentifier,
                                                                 monitor_.ownBundleID())) {
        return;
    }
    const auto pid = frontmost->pid;
    if (!monitor_.currentPID() || monitor_.currentPID() != pid) {
        monitor_.handleActivation(frontmost->bundleIdentifier,
                                  frontmost->appName.empty() ? frontmost->bundleIdentifier
                                                             : frontmost->appName,
                                  pid, std::nullopt);
    } else {
        monitor_.refreshWindowTitle();
    }
    const auto again = monitor_.frontmostApplication();
    if (!again || again->pid != pid || again->bundleIdentifier != frontmost->bundleIdentifier ||
        monitor_.currentPID() != pid) {
        // The user switched applications meanwhile, or the monitor did not take this one.
        return;
    }

    const auto app = monitor_.currentApp();
    const core::FrontmostAppContext context{app.bundleIdentifier, app.appName, app.windowTitle};
    const auto& shortcuts = settings.pencilShortcuts;
    const auto scenario = input::PencilShortcutResolver::resolveScenario(shortcuts, context);
    input::PencilShortcutResolver::Route route{
        generation, app.bundleIdentifier, pid,
        scenario ? std::optional<std::string>(scenario->id) : std::nullopt, shortcuts};
    if (resolver.route != route) {
        resolver.route = std::move(route);
        resolver.second.clear();
    }

    const bool doubleTap = action.action == protocol::PencilActionKind::doubleTap;
    const auto& scenarioBinding = scenario ? (doubleTap ? scenario->doubleTap : scenario->squeeze)
                                           : std::optional<PencilBinding>();
    const auto& binding =
        scenarioBinding ? *scenarioBinding : (doubleTap ? shortcuts.doubleTap : shortcuts.squeeze);
    const auto profile = core::ShortcutProfileMatcher::match(app.bundleIdentifier,
                                                             settings.workspaceConfig.profiles);
    const auto chords = chordsOf(binding, profile);
    if (chords.empty() || !binding.isValid()) {
        return;
    }

    PencilChord chord = chords.front();
    if (chords.size() == 2) {
        if (resolver.second.erase(action.action) > 0) {
            chord = chords.back();
        } else {
            resolver.second.insert(action.action);
        }
    }
    tap_(chord);
}

} // namespace slatewick::session
