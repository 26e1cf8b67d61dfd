/*
 * Translates session phases to and from their raw strings by scanning one table in both
 * directions, so the two cannot drift apart.
 */
#include "session/SessionPhase.hpp"

#include <array>
#include <utility>

namespace slatewick::session {

namespace {

constexpr std::array<std::pair<SessionPhase, std::string_view>, 6> kRawValues{{
    {SessionPhase::noIPad, "no_ipad"},
    {SessionPhase::ipadUSBOnly, "ipad_usb_only"},
    {SessionPhase::ipadReady, "ipad_ready"},
    {SessionPhase::starting, "starting"},
    {SessionPhase::streaming, "streaming"},
    {SessionPhase::stopping, "stopping"},
}};

} // namespace

std::string_view rawValue(SessionPhase phase) {
    for (const auto& [candidate, raw] : kRawValues) {
        if (candidate == phase) {
            return raw;
        }
    }
    // An empty view means the phase has no row; the compiler does not check that a new phase gets
    // one in kRawValues.
    return {};
}

std::optional<SessionPhase> sessionPhaseFromRawValue(std::string_view raw) {
    for (const auto& [phase, candidate] : kRawValues) {
        if (candidate == raw) {
            return phase;
        }
    }
    return std::nullopt;
}

} // namespace slatewick::session
