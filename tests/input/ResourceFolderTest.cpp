#include "input/ResourceFolder.hpp"
#include "input/PencilCatalog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace slatewick::input {
namespace {

namespace fs = std::filesystem;

TEST(ResourceFolderTest, OverrideWinsAndIsClearedAgain) {
    ResourceFolder::setOverride(fs::path("/nonexistent/resources"));
    EXPECT_EQ(ResourceFolder::desktopUI(), fs::path("/nonexistent/resources/DesktopUI"));
    ResourceFolder::setOverride(std::nullopt);
    EXPECT_NE(ResourceFolder::locate(), fs::path("/nonexistent/resources"));
}

// A build tree inside the checkout finds the checkout's resources from its bin/ folder.
TEST(ResourceFolderTest, BuildTreeFindsTheCheckoutResources) {
    if (std::getenv("SLATEWICK_RESOURCE_DIR") != nullptr) {
        GTEST_SKIP() << "resource folder set by the environment";
    }
    const auto found = ResourceFolder::locate();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(fs::weakly_canonical(*found),
              fs::weakly_canonical(SLATEWICK_SOURCE_DIR) / "resources");
    EXPECT_FALSE(loadPencilCatalog().defaults.empty());
}

// Layouts under a shared, sticky folder like /tmp, where anyone may create a folder.
class ResourceLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/swres-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        base = name;
        ::chmod(base.c_str(), 01777);
    }
    void TearDown() override { fs::remove_all(base); }

    fs::path program(const fs::path& relative) {
        const auto path = base / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "";
        return path;
    }
    fs::path resources(const fs::path& relative, fs::perms extra = fs::perms::none) {
        const auto folder = base / relative;
        fs::create_directories(folder / "DesktopUI");
        fs::permissions(folder, extra, fs::perm_options::add);
        return fs::canonical(folder);
    }

    fs::path base;
};

TEST_F(ResourceLayoutTest, FindsOnlyFoldersOfTheProgramThatNobodyElseCanWrite) {
    struct Case {
        const char* what;
        const char* program;
        const char* resources;
        fs::perms extra;
        bool found;
    };
    const Case cases[] = {
        {"installed prefix", "usr/bin/host", "usr/share/slatewick-nova", fs::perms::none, true},
        {"beside the program", "app/host", "app/resources", fs::perms::none, true},
        {"planted above a build tree's bin/", "build/normal/bin/host", "resources", fs::perms::none,
         false},
        {"planted two levels up", "build/normal/bin/host", "build/resources", fs::perms::none,
         false},
        {"prefix share writable by others", "usr/bin/host", "usr/share/slatewick-nova",
         fs::perms::others_write, false},
        {"beside, writable by the group", "app/host", "app/resources", fs::perms::group_write,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto executable = program(c.program);
        const auto folder = resources(c.resources, c.extra);
        const auto found = ResourceFolder::findFor(executable, {});
        if (c.found) {
            EXPECT_EQ(found, folder);
        } else {
            EXPECT_EQ(found, std::nullopt);
        }
        fs::remove_all(base / fs::path(c.program).begin()->string());
        fs::remove_all(base / fs::path(c.resources).begin()->string());
    }
}

TEST_F(ResourceLayoutTest, TheSourceTreeServesOnlyProgramsOfItsOwnBuildTree) {
    const auto source = resources("checkout/resources").parent_path();
    const ResourceFolder::Origin origin{base / "checkout/build", source};
    EXPECT_EQ(ResourceFolder::findFor(program("checkout/build/bin/host"), origin),
              source / "resources");
    // The same program copied elsewhere is no longer that build's.
    EXPECT_EQ(ResourceFolder::findFor(program("elsewhere/bin/host"), origin), std::nullopt);
}

TEST_F(ResourceLayoutTest, AFolderOfAnotherUserIsNotTrusted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    const auto executable = program("usr/bin/host");
    const auto folder = resources("usr/share/slatewick-nova");
    ASSERT_EQ(::chown((base / "usr/share").c_str(), 65534, 65534), 0);
    EXPECT_EQ(ResourceFolder::findFor(executable, {}), std::nullopt);
    ASSERT_EQ(::chown((base / "usr/share").c_str(), 0, 0), 0);
    EXPECT_EQ(ResourceFolder::findFor(executable, {}), folder);
}

} // namespace
} // namespace slatewick::input
