#include "input/AccessibilityPermissionStatus.hpp"
#include "support/XvfbServer.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace slatewick::input {
namespace {

TEST(AccessibilityPermissionStatusTest, DesktopFacilitiesMapOntoTrustAndEventPosting) {
    struct Case {
        platform::events::InputPermission desktop;
        AccessibilityPermissionStatus status;
        bool input;
        std::string limitation;
    };
    const Case cases[] = {
        {{true, true}, {true, true}, true, ""},
        // Without uinput the pen still works through XTest: never reported as no input.
        {{true, false},
         {true, false},
         true,
         "pressure and tilt unavailable: /dev/uinput is not writable"},
        {{false, true}, {false, true}, true, ""},
        {{false, false},
         {false, false},
         false,
         "no input: neither XTest nor a writable /dev/uinput"},
    };
    for (const auto& c : cases) {
        const auto status = AccessibilityPermissionStatus::fromDesktop(c.desktop);
        EXPECT_EQ(status, c.status) << c.desktop.xtest << c.desktop.uinputWritable;
        EXPECT_EQ(status.permitsInput(), c.input);
        EXPECT_EQ(status.permitsInput(), c.desktop.permitsInput());
        EXPECT_EQ(status.limitation(), c.limitation);
    }
}

TEST(AccessibilityPermissionStatusTest, CurrentProbesTheDisplayAndTheDevice) {
    const testsupport::XvfbServer server;
    const auto folder =
        std::filesystem::temp_directory_path() / ("swc-uinput-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto writable = (folder / "uinput").string();
    std::ofstream(writable).put('\0');

    EXPECT_EQ(AccessibilityPermissionStatus::current(server.display(), (folder / "none").string()),
              (AccessibilityPermissionStatus{true, false}));
    EXPECT_EQ(AccessibilityPermissionStatus::current(server.display(), writable),
              (AccessibilityPermissionStatus{true, true}));
    // A display that cannot be opened counts as no XTest, not as a failure.
    EXPECT_EQ(AccessibilityPermissionStatus::current(":65000", writable),
              (AccessibilityPermissionStatus{false, true}));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace slatewick::input
