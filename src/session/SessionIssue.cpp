/*
 * Builds the coordinator's fixed issues and translates issue codes to and from their raw strings.
 * Both directions scan the same table, so one row serves reading and writing alike.
 */
#include "session/SessionIssue.hpp"

#include <array>
#include <utility>

namespace slatewick::session {

namespace {

using Code = SessionIssue::Code;

// The size is written out: a ninth row needs the 8 raised too, while a new enum value without a
// row still compiles and is then missing in both directions.
constexpr std::array<std::pair<Code, std::string_view>, 8> kRawValues{{
    {Code::controlRefused, "control_refused"},
    {Code::videoRefused, "video_refused"},
    {Code::usbmuxUnavailable, "usbmux_unavailable"},
    {Code::captureFailed, "capture_failed"},
    {Code::encoderFailed, "encoder_failed"},
    {Code::mirrorFallback, "mirror_fallback"},
    {Code::sessionTimeout, "session_timeout"},
    {Code::genericError, "generic_error"},
}};

} // namespace

SessionIssue SessionIssue::extendedDisplayRemoved() {
    return {Code::captureFailed, "The extended display was removed by the display server"};
}

SessionIssue SessionIssue::decodeTimedOut() {
    return {Code::sessionTimeout, "Timed out waiting for the iPad to decode video"};
}

SessionIssue SessionIssue::screenRecordingRevoked() {
    return {Code::captureFailed,
            "Screen capture is no longer possible: the display cannot be opened"};
}

// The returned view points into a string literal, so it may be kept for the whole run.
std::string_view rawValue(SessionIssue::Code code) {
    for (const auto& [candidate, raw] : kRawValues) {
        if (candidate == code) {
            return raw;
        }
    }
    // Reached only for a code without a row, such as a number cast to Code.
    return {};
}

std::optional<SessionIssue::Code> sessionIssueCodeFromRawValue(std::string_view raw) {
    for (const auto& [code, candidate] : kRawValues) {
        if (candidate == raw) {
            return code;
        }
    }
    return std::nullopt;
}

} // namespace slatewick::session
