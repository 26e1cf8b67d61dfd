#include "session/SessionIssue.hpp"
#include "session/SessionPhase.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slatewick::session {
namespace {

TEST(SessionPhaseTest, RawStringsRoundTripInDeclarationOrder) {
    const std::vector<std::pair<SessionPhase, std::string>> table{
        {SessionPhase::noIPad, "no_ipad"},       {SessionPhase::ipadUSBOnly, "ipad_usb_only"},
        {SessionPhase::ipadReady, "ipad_ready"}, {SessionPhase::starting, "starting"},
        {SessionPhase::streaming, "streaming"},  {SessionPhase::stopping, "stopping"},
    };
    for (const auto& [phase, raw] : table) {
        EXPECT_EQ(rawValue(phase), raw);
        EXPECT_EQ(sessionPhaseFromRawValue(raw), phase) << raw;
    }
}

TEST(SessionPhaseTest, OtherStringsGiveNothing) {
    for (const char* raw : {"IPAD_READY", "Ipad_ready", "ready", "", "ipad_ready ", "no-ipad"}) {
        EXPECT_FALSE(sessionPhaseFromRawValue(raw).has_value()) << raw;
    }
}

TEST(SessionIssueTest, CodesRoundTripInDeclarationOrder) {
    using Code = SessionIssue::Code;
    const std::vector<std::pair<Code, std::string>> table{
        {Code::controlRefused, "control_refused"},       {Code::videoRefused, "video_refused"},
        {Code::usbmuxUnavailable, "usbmux_unavailable"}, {Code::captureFailed, "capture_failed"},
        {Code::encoderFailed, "encoder_failed"},         {Code::mirrorFallback, "mirror_fallback"},
        {Code::sessionTimeout, "session_timeout"},       {Code::genericError, "generic_error"},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [code, raw] = table[i];
        EXPECT_EQ(static_cast<std::size_t>(code), i);
        EXPECT_EQ(rawValue(code), raw);
        EXPECT_EQ(sessionIssueCodeFromRawValue(raw), code) << raw;
    }
    for (const char* raw : {"usbmuxunavailable", "USBMUX_UNAVAILABLE", "generic", ""}) {
        EXPECT_FALSE(sessionIssueCodeFromRawValue(raw).has_value()) << raw;
    }
}

TEST(SessionIssueTest, EqualOnlyWhenCodeAndDetailMatch) {
    const SessionIssue a{SessionIssue::Code::captureFailed, "x"};
    EXPECT_EQ(a, (SessionIssue{SessionIssue::Code::captureFailed, "x"}));
    EXPECT_NE(a, (SessionIssue{SessionIssue::Code::captureFailed, "y"}));
    EXPECT_NE(a, (SessionIssue{SessionIssue::Code::encoderFailed, "x"}));
}

TEST(SessionIssueTest, FixedIssuesCarryTheirTexts) {
    EXPECT_EQ(SessionIssue::extendedDisplayRemoved(),
              (SessionIssue{SessionIssue::Code::captureFailed,
                            "The extended display was removed by the display server"}));
    EXPECT_EQ(SessionIssue::decodeTimedOut(),
              (SessionIssue{SessionIssue::Code::sessionTimeout,
                            "Timed out waiting for the iPad to decode video"}));
    EXPECT_EQ(SessionIssue::screenRecordingRevoked(),
              (SessionIssue{SessionIssue::Code::captureFailed,
                            "Screen capture is no longer possible: the display cannot be opened"}));
}

} // namespace
} // namespace slatewick::session
