#pragma once

#include "core/KeyPhase.hpp"
#include "input/FrontmostAppMonitor.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "input/PencilShortcutResolver.hpp"
#include "protocol/PencilActionPacket.hpp"
#include "session/HostSettings.hpp"

#include <cstdint>
#include <functional>
#include <utility>

namespace slatewick::session {

// Turns a completed squeeze or double tap into one key chord for the application in front,
// following the pencil shortcuts of the settings, and hands it to `tap`. Main thread only.
class PencilActionDispatcher {
public:
    using TapHandler = std::function<void(const input::PencilChord&)>;

    PencilActionDispatcher(input::FrontmostAppMonitor& monitor, TapHandler tap)
        : monitor_(monitor), tap_(std::move(tap)) {}
    // Taps the chord on the keyboard at once.
    PencilActionDispatcher(input::FrontmostAppMonitor& monitor,
                           input::KeyboardEventInjector& keyboard)
        : PencilActionDispatcher(monitor, [&keyboard](const input::PencilChord& chord) {
              keyboard.handleShortcutCommand(chord.keyCode, chord.modifiers,
                                             core::rawValue(core::KeyPhase::tap));
          }) {}

    // `resolver` is the coordinator's (its route and alternation state); `generation` the
    // connection the action arrived on.
    void dispatch(const protocol::PencilActionPacket& action,
                  input::PencilShortcutResolver& resolver, std::uint64_t generation,
                  const HostSettings& settings);

private:
    input::FrontmostAppMonitor& monitor_;
    TapHandler tap_;
};

} // namespace slatewick::session
