#include "input/ResourceFolder.hpp"
#include "input/PencilCatalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace slatewick::input {
namespace {

TEST(ResourceFolderTest, OverrideWinsAndIsClearedAgain) {
    ResourceFolder::setOverride(std::filesystem::path("/nonexistent/resources"));
    EXPECT_EQ(ResourceFolder::desktopUI(),
              std::filesystem::path("/nonexistent/resources/DesktopUI"));
    ResourceFolder::setOverride(std::nullopt);
    EXPECT_NE(ResourceFolder::locate(), std::filesystem::path("/nonexistent/resources"));
}

// A build tree inside the checkout finds the checkout's resources from its bin/ folder.
TEST(ResourceFolderTest, BuildTreeFindsTheCheckoutResources) {
    const auto source = std::filesystem::weakly_canonical(SLATEWICK_SOURCE_DIR);
    const auto binary = std::filesystem::weakly_canonical(SLATEWICK_BINARY_DIR);
    const auto [end, unused] =
        std::mismatch(source.begin(), source.end(), binary.begin(), binary.end());
    if (end != source.end() || std::getenv("SLATEWICK_RESOURCE_DIR") != nullptr) {
        GTEST_SKIP() << "build tree outside the checkout or resource folder set by the environment";
    }
    const auto found = ResourceFolder::locate();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(std::filesystem::weakly_canonical(*found), source / "resources");
    EXPECT_FALSE(loadPencilCatalog().defaults.empty());
}

} // namespace
} // namespace slatewick::input
