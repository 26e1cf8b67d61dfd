#include "platform/InstanceLock.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace slatewick::platform {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/swlock-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        path = dir / "run" / "app.lock";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
    fs::path path;
};

TEST_F(InstanceLockTest, ASecondTakerFindsTheFirstUntilItLetsGo) {
    pid_t holder = -2;
    auto first = InstanceLock::acquire(path, holder);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(InstanceLock::acquire(path, holder), nullptr);
    EXPECT_EQ(holder, ::getpid());

    first.reset();
    EXPECT_NE(InstanceLock::acquire(path, holder), nullptr);
}

TEST_F(InstanceLockTest, ALeftoverFileOfAnEndedProcessIsTakenOver) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "999999\n";
    pid_t holder = -2;
    EXPECT_NE(InstanceLock::acquire(path, holder), nullptr);
}

TEST_F(InstanceLockTest, ASymlinkInItsPlaceIsNotFollowed) {
    fs::create_directories(path.parent_path());
    fs::create_symlink(dir / "elsewhere", path);
    pid_t holder = -2;
    EXPECT_EQ(InstanceLock::acquire(path, holder), nullptr);
    EXPECT_EQ(holder, -1);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST_F(InstanceLockTest, TheRaiseRequestRunsOnTheMainLoop) {
    pid_t holder = 0;
    auto lock = InstanceLock::acquire(path, holder);
    ASSERT_NE(lock, nullptr);
    int raised = 0;
    lock->onRaiseRequest([&] { ++raised; });
    ASSERT_TRUE(InstanceLock::askToRaise(::getpid()));
    for (int i = 0; i < 200 && raised == 0; ++i) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);
    }
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(InstanceLock::askToRaise(0));
}

TEST(InstanceLockPathTest, TheRuntimeFolderFirstThenTheSettingsFolder) {
    const auto keep = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto runtime = keep("XDG_RUNTIME_DIR");
    const auto config = keep("XDG_CONFIG_HOME");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    ::setenv("XDG_CONFIG_HOME", "/home/u/.config", 1);
    EXPECT_EQ(InstanceLock::standardPath("com.example.App"), "/run/user/1000/com.example.App.lock");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceLock::standardPath("com.example.App"),
              "/home/u/.config/com.example.App.lock");
    for (const auto& [name, value] :
         {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"XDG_CONFIG_HOME", config}}) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

} // namespace
} // namespace slatewick::platform
