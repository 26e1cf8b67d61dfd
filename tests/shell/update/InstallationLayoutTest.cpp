#include "platform/update/InstallationLayout.hpp"
#include "platform/update/InstallationLock.hpp"
#include "platform/update/InterruptedInstallSweep.hpp"

#include "UpdateTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>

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

// The sweep removes only the names an install makes and never reaches through a link; while
// another process holds the installation lock (it may be installing) it touches nothing, and
// while the current version is on trial the previous one stays for the launcher.
TEST(InstallationLayoutTest, TheSweepTakesOnlyOurLeftoversAndNeverFollowsALink) {
    TemporaryFolder temp;
    const auto root = temp.path / "install";
    const auto cache = temp.path / "cache";
    const auto elsewhere = temp.path / "elsewhere";
    for (const auto* folder : {"1.0.0-1", "1.1.0-2", "1.2.0-3", ".incoming-1.3.0-4/bin"}) {
        fs::create_directories(root / folder);
    }
    fs::create_directories(cache);
    writeFile(elsewhere / "keep.txt", "mine");
    fs::create_directory_symlink("1.1.0-2", root / "current");
    fs::create_directory_symlink("1.0.0-1", root / "previous");
    fs::create_directory_symlink("1.2.0-3", root / "current.new");
    fs::create_symlink(elsewhere, root / "previous.new");
    writeFile(root / "pending.new", "1.2.0-3\n");
    // Not ours: user files, names that only look like ours, links under our names.
    fs::create_directories(root / "notes" / "2.0.0-9");
    fs::create_directories(root / "1.2-3");
    fs::create_directories(root / ".incoming-other");
    fs::create_directory_symlink(elsewhere, root / "9.9.9-9");
    writeFile(cache / "download-abcdef", "partial");
    fs::create_symlink(elsewhere / "keep.txt", cache / "download-ghijkl");
    writeFile(cache / "download-too-long-name", "x");
    fs::create_directories(cache / "download-folder");
    const auto entries = [](const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    InstallationLayout layout(root);

    {
        const auto busy = InstallationLock::acquire(root, cache, std::chrono::milliseconds(0));
        ASSERT_TRUE(busy);
        const auto rootBefore = entries(root);
        const auto cacheBefore = entries(cache);
        // flock locks belong to the open file, so a second acquire in this process is refused
        // just as another process's would be.
        InterruptedInstallSweep::run(layout, cache);
        EXPECT_EQ(entries(root), rootBefore);
        EXPECT_EQ(entries(cache), cacheBefore);
    }

    // On trial: pending names current.
    writeFile(root / "pending", "1.1.0-2\n");
    InterruptedInstallSweep::run(layout, cache);
    EXPECT_EQ(entries(root),
              (std::set<std::string>{"1.0.0-1", "1.1.0-2", "current", "previous", "pending",
                                     "notes", "1.2-3", ".incoming-other", "9.9.9-9"}));
    EXPECT_EQ(entries(cache), (std::set<std::string>{"download-too-long-name", "download-folder"}));
    EXPECT_EQ(readFile(elsewhere / "keep.txt"), "mine");
    EXPECT_TRUE(fs::exists(root / "notes" / "2.0.0-9"));

    // A marker naming a version that is not current is left over too.
    writeFile(root / "pending", "1.2.0-3\n");
    InterruptedInstallSweep::run(layout, cache);
    EXPECT_FALSE(fs::exists(root / "pending"));
    EXPECT_EQ(layout.previousVersion(), "1.0.0-1");
}

} // namespace
} // namespace slatewick::platform::update
