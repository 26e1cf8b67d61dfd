#pragma once

#include "input/PencilCatalog.hpp"
#include "input/ResourceFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace slatewick::testsupport {

// Points the resource look-up at the checkout's resources/ before the first test, so that a
// suite finds the shipped files wherever its build tree lives, and fails at once instead of
// passing on an empty pencil scenario catalogue when they are missing.
class CheckoutResources : public ::testing::Environment {
public:
    void SetUp() override {
        const auto folder = std::filesystem::path(SLATEWICK_SOURCE_DIR) / "resources";
        input::ResourceFolder::setOverride(folder);
        ASSERT_FALSE(input::loadPencilCatalog().defaults.empty())
            << "no pencil scenario catalogue in " << folder;
    }
};

// Including this header registers the environment, once per test program.
inline ::testing::Environment* const checkoutResources =
    ::testing::AddGlobalTestEnvironment(new CheckoutResources);

} // namespace slatewick::testsupport
