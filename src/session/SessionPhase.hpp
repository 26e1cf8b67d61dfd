#pragma once

#include <optional>
#include <string_view>

namespace slatewick::session {

// Where a session stands; the raw strings are what the menu bar and the web page receive.
enum class SessionPhase {
    noIPad,
    ipadUSBOnly,
    ipadReady,
    starting,
    streaming,
    stopping,
};

std::string_view rawValue(SessionPhase phase);

// Exact, case-sensitive match of a raw string; nothing for any other text.
std::optional<SessionPhase> sessionPhaseFromRawValue(std::string_view raw);

} // namespace slatewick::session
