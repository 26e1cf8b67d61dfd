#include "input/PencilMigration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slatewick::input {
namespace {

using core::DoubleTapBehavior;
using core::DoubleTapKeySpec;
using core::DoubleTapScenarioMatcher;
using core::DoubleTapScenarioRule;
using core::ModifierMask;
using core::PencilProAction;
using Preset = PencilBinding::Preset;

const DoubleTapKeySpec kB{11, ModifierMask(), "B"};
const DoubleTapKeySpec kE{14, ModifierMask::shift(), "E"};

PencilScenario defaultScenario(std::string id) {
    PencilScenario s;
    s.id = std::move(id);
    s.name = "Default " + s.id;
    s.patterns = {"org.example." + s.id};
    return s;
}

PencilCatalog catalog() {
    PencilCatalog c;
    c.defaults = {defaultScenario("d1"), defaultScenario("d2")};
    return c;
}

DoubleTapScenarioRule rule(std::string id, DoubleTapScenarioMatcher matcher,
                           DoubleTapBehavior behavior, bool enabled = true) {
    return DoubleTapScenarioRule(id, "Rule " + id, std::move(matcher), std::move(behavior), false,
                                 enabled);
}

TEST(PencilMigrationTest, ProActionTable) {
    const std::vector<std::pair<PencilProAction, PencilBinding>> table{
        {PencilProAction::toggleSidebar(), PencilBinding::builtin(Preset::toggleSidebar)},
        {PencilProAction::undo(), PencilBinding::builtin(Preset::undo)},
        {PencilProAction::redo(), PencilBinding::builtin(Preset::redo)},
        {PencilProAction::toggleEraserBrush(), PencilBinding::builtin(Preset::toggleEraserBrush)},
        {PencilProAction::eyedropper(), PencilBinding::builtin(Preset::eyedropper)},
        {PencilProAction::toggleMoveAndZoom(), PencilBinding::builtin(Preset::toggleMoveAndZoom)},
        {PencilProAction::customShortcut(0xFFFF, ModifierMask::command(), "none"),
         PencilBinding::builtin(Preset::disabled)},
        {PencilProAction::customShortcut(6, ModifierMask::command(), "Undo"),
         PencilBinding::key({6, ModifierMask::command()})},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(bindingFromProAction(table[i].first), table[i].second) << i;
    }
}

TEST(PencilMigrationTest, BehaviorTable) {
    EXPECT_EQ(bindingFromBehavior(DoubleTapBehavior::singleKeyToggle(kB, "x")),
              PencilBinding::key({11, ModifierMask()}));
    EXPECT_EQ(bindingFromBehavior(DoubleTapBehavior::singleAction(kE, "x")),
              PencilBinding::key({14, ModifierMask::shift()}));
    EXPECT_EQ(bindingFromBehavior(DoubleTapBehavior::dualKeySwap(kB, kE, "b", "e")),
              PencilBinding::alternate({14, ModifierMask::shift()}, {11, ModifierMask()}));
    EXPECT_EQ(bindingFromBehavior(DoubleTapBehavior::disabled()),
              PencilBinding::builtin(Preset::disabled));
}

TEST(PencilMigrationTest, GlobalBindingsComeFromTheDocumentAndAnyAppRules) {
    auto config = core::defaultWorkspaceConfig();
    config.pencilSqueeze = PencilProAction::customShortcut(0xFFFF, ModifierMask(), "");
    config.pencilDoubleTap = PencilProAction::toggleSidebar();

    const auto plain = migratedPencilShortcuts(config, {}, catalog());
    EXPECT_EQ(plain.version, 1);
    EXPECT_EQ(plain.squeeze, PencilBinding::builtin(Preset::disabled));
    EXPECT_EQ(plain.doubleTap, PencilBinding::builtin(Preset::toggleSidebar));
    EXPECT_EQ(plain.scenarios, catalog().defaults);
    EXPECT_TRUE(isValidShortcuts(plain, catalog()));

    const std::vector<DoubleTapScenarioRule> enabled{rule(
        "any", DoubleTapScenarioMatcher::anyApp(), DoubleTapBehavior::dualKeySwap(kB, kE, "", ""))};
    EXPECT_EQ(migratedPencilShortcuts(config, enabled, catalog()).doubleTap,
              PencilBinding::alternate({14, ModifierMask::shift()}, {11, ModifierMask()}));

    const std::vector<DoubleTapScenarioRule> general{
        rule("builtin.general", DoubleTapScenarioMatcher::anyApp(),
             DoubleTapBehavior::singleKeyToggle(kB, ""), false)};
    EXPECT_EQ(migratedPencilShortcuts(config, general, catalog()).doubleTap,
              PencilBinding::builtin(Preset::disabled));

    const std::vector<DoubleTapScenarioRule> other{
        rule("other", DoubleTapScenarioMatcher::anyApp(), DoubleTapBehavior::disabled(), false)};
    EXPECT_EQ(migratedPencilShortcuts(config, other, catalog()), plain);
}

TEST(PencilMigrationTest, AppAndWebRulesBecomeScenarios) {
    const auto config = core::defaultWorkspaceConfig();
    const std::vector<DoubleTapScenarioRule> rules{
        rule("legacy.paint", DoubleTapScenarioMatcher::nativeApp({"com.old.paint"}),
             DoubleTapBehavior::singleKeyToggle(kB, "")),
        rule("d2", DoubleTapScenarioMatcher::browserWebApp({"board"}),
             DoubleTapBehavior::disabled(), false),
        rule("legacy.paint", DoubleTapScenarioMatcher::nativeApp({"com.new.paint"}),
             DoubleTapBehavior::singleKeyToggle(kE, "")),
    };
    const auto migrated = migratedPencilShortcuts(config, rules, catalog());
    ASSERT_EQ(migrated.scenarios.size(), 3u);

    const auto& paint = migrated.scenarios[0];
    EXPECT_EQ(paint.id, "legacy.paint");
    EXPECT_EQ(paint.name, "Rule legacy.paint");
    EXPECT_EQ(paint.kind, PencilScenario::Kind::app);
    EXPECT_EQ(paint.patterns, std::vector<std::string>{"com.new.paint"});
    EXPECT_EQ(paint.legacyPrefix, true);
    EXPECT_FALSE(paint.winExe.has_value());
    EXPECT_FALSE(paint.squeeze.has_value());
    EXPECT_EQ(paint.doubleTap, PencilBinding::key({14, ModifierMask::shift()}));

    EXPECT_EQ(migrated.scenarios[1], catalog().defaults[0]);

    const auto& web = migrated.scenarios[2];
    EXPECT_EQ(web.id, "d2");
    EXPECT_EQ(web.kind, PencilScenario::Kind::web);
    EXPECT_FALSE(web.enabled);
    EXPECT_EQ(web.legacyPrefix, false);
    EXPECT_EQ(web.doubleTap, PencilBinding::builtin(Preset::disabled));
    EXPECT_TRUE(isValidShortcuts(migrated, catalog()));
}

} // namespace
} // namespace slatewick::input
