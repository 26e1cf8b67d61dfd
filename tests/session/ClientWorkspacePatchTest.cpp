/*
 * Checks a partial update of the workspace configuration, from JSON text to the changed
 * configuration. Patch::decode turns the text into optional fields, and applyTo writes those that
 * are present into an existing configuration. A bad field makes decode throw, so there is no patch
 * to apply.
 */
#include "session/ClientWorkspacePatch.hpp"
#include "protocol/json/JsonDecodeError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slatewick::session {
namespace {

using Patch = ClientWorkspacePatch;

TEST(ClientWorkspacePatchTest, DecodesPresentFieldsOnly) {
    EXPECT_EQ(Patch::decode("{}"), Patch{});
    // A null counts as absent, and an unknown key such as x is ignored.
    EXPECT_EQ(Patch::decode(R"({"sidebarDockSide":null,"showPerformanceOverlay":null,"x":1})"),
              Patch{});

    Patch quickKeysOnly;
    quickKeysOnly.sidebarVisibility = Patch::Visibility{std::nullopt, false, std::nullopt};
    // showSidebar is not a field of the patch, so it is skipped like any unknown key.
    EXPECT_EQ(Patch::decode(R"({"sidebarVisibility":{"showQuickKeys":false,"showSidebar":false}})"),
              quickKeysOnly);

    Patch full;
    full.sidebarVisibility = Patch::Visibility{true, false, true};
    full.sidebarButtonStyle = core::SidebarButtonStyle::iconAndText;
    full.sidebarDockSide = core::SidebarDockSide::right;
    full.showPerformanceOverlay = true;
    EXPECT_EQ(
        Patch::decode(
            R"({"sidebarVisibility":{"showHoldModifiers":true,"showQuickKeys":false,"showSoftKeyboard":true},
                "sidebarButtonStyle":"iconAndText","sidebarDockSide":"right","showPerformanceOverlay":true})"),
        full);
}

TEST(ClientWorkspacePatchTest, RejectsTheWholePatchOnAnyBadField) {
    // One bad field is enough even next to a good one: the entry with the dock side middle also
    // has a valid showPerformanceOverlay. Strings must match exactly, and numbers do not stand in
    // for booleans.
    const std::vector<std::string> bad{
        R"({"sidebarDockSide":"top"})",
        R"({"sidebarDockSide":"Left"})",
        R"({"sidebarButtonStyle":"icons"})",
        R"({"sidebarButtonStyle":1})",
        R"({"showPerformanceOverlay":"yes"})",
        R"({"showPerformanceOverlay":1})",
        R"({"sidebarVisibility":true})",
        R"({"sidebarVisibility":{"showQuickKeys":0}})",
        R"({"showPerformanceOverlay":true,"sidebarDockSide":"middle"})",
        R"([])",
        R"("left")",
    };
    for (const auto& text : bad) {
        EXPECT_THROW(Patch::decode(text), protocol::json::JsonDecodeError) << text;
    }
    // Text that is not complete JSON gives the same exception type, so a caller needs only one
    // handler.
    EXPECT_THROW(Patch::decode(R"({"showPerformanceOverlay":tru)"),
                 protocol::json::JsonDecodeError);
}

TEST(ClientWorkspacePatchTest, AppliesOnlyPresentFields) {
    const auto original = core::defaultWorkspaceConfig();

    auto unchanged = original;
    Patch::decode("{}").applyTo(unchanged);
    EXPECT_EQ(unchanged, original);

    auto quickKeys = original;
    // A false is a present value and must be written, unlike an absent field.
    Patch::decode(R"({"sidebarVisibility":{"showQuickKeys":false}})").applyTo(quickKeys);
    // Starts from a copy of the original, so comparing whole configurations also shows that
    // nothing else changed.
    auto expected = original;
    expected.sidebarVisibility.showQuickKeys = false;
    EXPECT_EQ(quickKeys, expected);

    auto all = original;
    Patch::decode(R"({"sidebarVisibility":{"showHoldModifiers":false,"showSoftKeyboard":false},
                      "sidebarButtonStyle":"textOnly","sidebarDockSide":"left",
                      "showPerformanceOverlay":true})")
        .applyTo(all);
    // The patch names only two of the visibility flags; the others must keep their original
    // values, as must the profiles.
    EXPECT_EQ(all.sidebarVisibility.showSidebar, original.sidebarVisibility.showSidebar);
    EXPECT_FALSE(all.sidebarVisibility.showHoldModifiers);
    EXPECT_EQ(all.sidebarVisibility.showQuickKeys, original.sidebarVisibility.showQuickKeys);
    EXPECT_FALSE(all.sidebarVisibility.showSoftKeyboard);
    EXPECT_EQ(all.sidebarButtonStyle, core::SidebarButtonStyle::textOnly);
    EXPECT_EQ(all.sidebarDockSide, core::SidebarDockSide::left);
    EXPECT_TRUE(all.showPerformanceOverlay);
    EXPECT_EQ(all.profiles, original.profiles);
}

} // namespace
} // namespace slatewick::session
