/*
 * Runs the GoogleTest tests with one compositor around them, built before the first test and
 * destroyed after the last, which tests reach through a global pointer.
 */
#include "platform/gnome/GnomeTestEnvironment.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace slatewick::testsupport {

GnomeCompositor* gnomeCompositor = nullptr;

} // namespace slatewick::testsupport

namespace {

class CompositorEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        // Before any test thread reads the environment the compositor sets.
        compositor_ = std::make_unique<slatewick::testsupport::GnomeCompositor>();
        slatewick::testsupport::gnomeCompositor = compositor_.get();
    }
    void TearDown() override {
        // Cleared before the reset, so the non-owning global never points at a destroyed
        // compositor.
        slatewick::testsupport::gnomeCompositor = nullptr;
        compositor_.reset();
    }

private:
    std::unique_ptr<slatewick::testsupport::GnomeCompositor> compositor_;
};

} // namespace

// GoogleTest takes ownership of the registered environment, so nothing deletes it here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new CompositorEnvironment);
    return RUN_ALL_TESTS();
}
