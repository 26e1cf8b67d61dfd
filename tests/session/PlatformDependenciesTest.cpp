// The host's desktop dependencies as the program builds them, on an Xvfb of the test's own.

#include "session/PlatformDependencies.hpp"

#include "platform/fake/ManualExecutor.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace slatewick::session {
namespace {

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PlatformDependenciesTest, WithoutADisplayNothingIsBuilt) {
    platform::ManualExecutor executor;
    const ScopedEnvironment noDisplay("DISPLAY", nullptr);
    EXPECT_THROW(makePlatformDependencies(executor), PlatformUnavailableError);
    // A number far above what -displayfd hands out, so no parallel test's server has it.
    EXPECT_THROW(makePlatformDependencies(executor, ":59999"), PlatformUnavailableError);
}

TEST(PlatformDependenciesTest, TheUSBMuxdSocketIsTheStandardOneUnlessTheEnvironmentNamesAnother) {
    testsupport::XvfbServer server("640x480x24");
    platform::ManualExecutor executor;
    const std::string standard(transport::USBMuxFraming::defaultSocketPath);
    const struct {
        const char* value;
        std::string expected;
    } cases[] = {
        {nullptr, standard},
        {"", standard},
        {"UNIX:/tmp/swc/usbmuxd", "/tmp/swc/usbmuxd"},
        {"/run/other-usbmuxd", "/run/other-usbmuxd"},
        // Not a Unix socket: left to the client, which reports it when a session starts.
        {"127.0.0.1:27015", standard},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment address("USBMUXD_SOCKET_ADDRESS", c.value);
        const auto deps = makePlatformDependencies(executor, server.display());
        EXPECT_EQ(deps->usbmuxdSocketPath, c.expected) << (c.value ? c.value : "(unset)");
    }
}

// The display list and the virtual display share one X server, and the display we create is
// listed under a temporary id until the list has seen it once, then under its own UUID.
TEST(PlatformDependenciesTest, TheDisplayWeCreateIsListedUnderATemporaryIdFirst) {
    testsupport::XvfbServer server("8192x4096x24");
    server.shrinkThroughAddedMode(1920, 1080);
    platform::ManualExecutor executor;
    const auto deps = makePlatformDependencies(executor, server.display());

    auto& displays = *deps->displayManager;
    ASSERT_EQ(displays.displays().size(), 1u);
    const auto main = displays.displays()[0];
    EXPECT_TRUE(main.isMain);
    EXPECT_EQ(main.pixelWidth, 1920);
    EXPECT_EQ(main.pixelHeight, 1080);
    EXPECT_FALSE(main.uuid.starts_with("SESSION-"));
    const auto permissions = deps->permissionProvider();
    EXPECT_TRUE(permissions.screenRecording);
    EXPECT_TRUE(permissions.input.permitsInput());

    std::vector<std::pair<std::string, std::string>> resolved;
    displays.setOnUUIDResolved([&](const std::string& temporary, const std::string& uuid) {
        resolved.emplace_back(temporary, uuid);
    });
    const auto handle = deps->virtualDisplayController->createDisplay(1280, 720, 60);
    // The window system's order puts the new monitor anywhere.
    const auto listed = [&]() -> std::optional<pipeline::ActiveDisplayInfo> {
        const auto list = displays.displays();
        if (list.size() != 2 || std::ranges::count(list, main) != 1) {
            return std::nullopt;
        }
        return list[0] == main ? list[1] : list[0];
    };
    displays.refreshDisplays();
    const auto created = listed();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->displayID, handle.displayID);
    EXPECT_TRUE(created->uuid.starts_with("SESSION-")) << created->uuid;
    EXPECT_EQ(created->pixelWidth, 1280);
    EXPECT_EQ(created->pixelHeight, 720);
    EXPECT_FALSE(created->isMain);

    displays.refreshDisplays();
    const auto settled = listed();
    ASSERT_TRUE(settled);
    EXPECT_FALSE(settled->uuid.starts_with("SESSION-")) << settled->uuid;
    EXPECT_EQ(resolved,
              (std::vector<std::pair<std::string, std::string>>{{created->uuid, settled->uuid}}));

    deps->virtualDisplayController->releaseVirtualDisplay();
    displays.refreshDisplays();
    EXPECT_EQ(displays.displays(), std::vector<pipeline::ActiveDisplayInfo>{main});
    executor.runUntilIdle();
}

} // namespace
} // namespace slatewick::session
