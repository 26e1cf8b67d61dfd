#pragma once

#include "input/FrontmostAppMonitor.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "input/PencilShortcutResolver.hpp"
#include "protocol/PencilActionPacket.hpp"
#include "session/HostSettings.hpp"

#include <cstdint>

namespace slatewick::session {

// Turns a completed squeeze or double tap into one key chord for the application in front,
// following the pencil shortcuts of the settings. Main thread only.
class PencilActionDispatcher {
public:
    PencilActionDispatcher(input::FrontmostAppMonitor& monitor,
                           input::KeyboardEventInjector& keyboard)
        : monitor_(monitor), keyboard_(keyboard) {}

    // `resolver` is the coordinator's (its route and alternation state); `generation` the
    // connection the action arrived on.
    void dispatch(const protocol::PencilActionPacket& action,
                  input::PencilShortcutResolver& resolver, std::uint64_t generation,
                  const HostSettings& settings);

private:
    input::FrontmostAppMonitor& monitor_;
    input::KeyboardEventInjector& keyboard_;
};

} // namespace slatewick::session
