#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slatewick::session {

// The one problem the coordinator shows to the user: a kind and an English detail text.
struct SessionIssue {
    enum class Code {
        controlRefused,
        videoRefused,
        usbmuxUnavailable,
        captureFailed,
        encoderFailed,
        mirrorFallback,
        sessionTimeout,
        genericError,
    };

    Code code = Code::genericError;
    std::string detail;

    friend bool operator==(const SessionIssue&, const SessionIssue&) = default;

    // Fixed issues raised by the coordinator.
    static SessionIssue extendedDisplayRemoved();
    static SessionIssue decodeTimedOut();
    static SessionIssue screenRecordingRevoked();
};

std::string_view rawValue(SessionIssue::Code code);

// Exact, case-sensitive match of a raw string; nothing for any other text.
std::optional<SessionIssue::Code> sessionIssueCodeFromRawValue(std::string_view raw);

} // namespace slatewick::session
