#include "platform/update/InstallationLayout.hpp"

#include "UpdateTestSupport.hpp"

#include <gtest/gtest.h>

namespace slatewick::platform::update {
namespace {

using namespace slatewick::testing;

TEST(InstallationLayoutTest, SwitchesKeepsThePreviousUntilConfirmedAndRollsBack) {
    TemporaryFolder temp;
    InstallationLayout layout(temp.path);
    fs::create_directories(temp.path / "1.0.0-1" / "bin");
    fs::create_directories(temp.path / "1.1.0-2" / "bin");
    fs::create_directories(temp.path / "1.2.0-3" / "bin");
    ASSERT_TRUE(layout.activate("1.0.0-1"));
    layout.confirmStart();
    EXPECT_EQ(layout.currentVersion(), "1.0.0-1");
    EXPECT_FALSE(layout.previousVersion());
    EXPECT_FALSE(layout.pendingVersion());

    ASSERT_TRUE(layout.activate("1.1.0-2"));
    EXPECT_EQ(layout.currentVersion(), "1.1.0-2");
    EXPECT_EQ(layout.previousVersion(), "1.0.0-1");
    EXPECT_EQ(layout.pendingVersion(), "1.1.0-2");
    layout.confirmStart();
    EXPECT_FALSE(fs::exists(temp.path / "1.0.0-1")) << "the replaced version goes once confirmed";
    EXPECT_FALSE(layout.previousVersion());

    ASSERT_TRUE(layout.activate("1.2.0-3"));
    ASSERT_TRUE(layout.rollBack());
    EXPECT_EQ(layout.currentVersion(), "1.1.0-2");
    EXPECT_FALSE(fs::exists(temp.path / "1.2.0-3"));
    EXPECT_FALSE(layout.pendingVersion());
    EXPECT_FALSE(layout.rollBack()) << "nothing left to go back to";
    EXPECT_EQ(layout.currentVersion(), "1.1.0-2");

    EXPECT_FALSE(layout.activate("missing-1"));
    EXPECT_FALSE(layout.activate("../1.1.0-2"));
    EXPECT_EQ(layout.currentVersion(), "1.1.0-2");
}

TEST(InstallationLayoutTest, RecognisesOnlyAnInstalledExecutable) {
    TemporaryFolder temp;
    fs::create_directories(temp.path / "1.0.0-1" / "bin");
    const auto executable = temp.path / "1.0.0-1" / InstallationLayout::programPath;
    EXPECT_FALSE(InstallationLayout::ofExecutable(executable)) << "no current link";
    fs::create_directory_symlink("1.0.0-1", temp.path / "current");
    const auto layout = InstallationLayout::ofExecutable(executable);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->root(), temp.path);
}

} // namespace
} // namespace slatewick::platform::update
