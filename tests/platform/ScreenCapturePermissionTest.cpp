#include "platform/capture/ScreenCapturePermission.hpp"

#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace slatewick::platform::capture {
namespace {

TEST(ScreenCapturePermissionTest, AllowedOnlyWhereAnXDisplayCanBeRead) {
    testsupport::XvfbServer xvfb;
    const auto granted = probeScreenCapture(xvfb.display());
    EXPECT_TRUE(granted.allowed);
    EXPECT_TRUE(granted.note.empty());

    // A display number no test's server takes.
    const auto missing = probeScreenCapture(":917");
    EXPECT_FALSE(missing.allowed);
    EXPECT_NE(missing.note.find(":917"), std::string::npos);

    // No display at all, as in a Wayland session without X access.
    const char* previous = std::getenv("DISPLAY");
    const std::optional<std::string> kept =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    ::unsetenv("DISPLAY");
    const auto none = probeScreenCapture();
    if (kept) {
        ::setenv("DISPLAY", kept->c_str(), 1);
    }
    EXPECT_FALSE(none.allowed);
    EXPECT_NE(none.note.find("No X display"), std::string::npos);
}

} // namespace
} // namespace slatewick::platform::capture
