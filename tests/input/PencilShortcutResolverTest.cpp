#include "input/PencilShortcutResolver.hpp"
#include "core/WorkspaceConfig.hpp"

#include <gtest/gtest.h>

namespace slatewick::input {
namespace {

PencilScenario scenario(std::string id, PencilScenario::Kind kind,
                        std::vector<std::string> patterns, std::optional<bool> legacyPrefix = {}) {
    PencilScenario s;
    s.id = id;
    s.name = id;
    s.kind = kind;
    s.patterns = std::move(patterns);
    s.legacyPrefix = legacyPrefix;
    s.doubleTap = PencilBinding::key({6, {}});
    return s;
}

core::FrontmostAppContext app(std::string id, std::optional<std::string> title = {}) {
    return {std::move(id), "App", std::move(title)};
}

TEST(PencilShortcutResolverTest, WebScenariosWinThenAppScenariosInOrder) {
    PencilShortcuts shortcuts;
    shortcuts.scenarios = {
        scenario("app.firefox", PencilScenario::Kind::app, {"FIREFOX"}),
        scenario("app.prefix", PencilScenario::Kind::app, {" org.kde "}, true),
        scenario("app.exact", PencilScenario::Kind::app, {" org.kde "}),
        scenario("web.board", PencilScenario::Kind::web, {"  Board "}),
    };
    auto disabled = scenario("web.off", PencilScenario::Kind::web, {"news"});
    disabled.enabled = false;
    shortcuts.scenarios.push_back(disabled);
    const struct {
        core::FrontmostAppContext context;
        std::optional<std::string> expected;
    } cases[] = {
        {app("firefox", "My board"), "web.board"},
        {app("firefox", "News"), "app.firefox"},
        {app("firefox"), "app.firefox"},
        // A title alone does not make a browser.
        {app("org.kde.krita", "board"), "app.prefix"},
        // Exact patterns are compared untrimmed.
        {app(" org.kde "), "app.exact"},
        {app("org.gimp.GIMP"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = PencilShortcutResolver::resolveScenario(shortcuts, c.context);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected)
            << c.context.bundleID;
    }
}

TEST(PencilShortcutResolverTest, RefreshRouteKeepsTheRouteOnlyWhileTheSameScenarioApplies) {
    PencilShortcuts shortcuts;
    shortcuts.scenarios = {scenario("web.board", PencilScenario::Kind::web, {"board"}),
                           scenario("web.paint", PencilScenario::Kind::web, {"paint"})};
    const auto routed = [&] {
        PencilShortcutResolver r;
        r.route = PencilShortcutResolver::Route{1, "firefox", 5, "web.board", shortcuts};
        r.second = {protocol::PencilActionKind::doubleTap};
        return r;
    };
    const struct {
        core::FrontmostAppContext context;
        std::optional<std::int32_t> pid;
        bool kept;
    } cases[] = {
        {app("firefox", "Another board"), 5, true}, {app("firefox", "Paint online"), 5, false},
        {app("firefox", "Mail"), 5, false},         {app("firefox", "board"), 6, false},
        {app("chromium", "board"), 5, false},
    };
    for (const auto& c : cases) {
        auto resolver = routed();
        resolver.refreshRoute(c.context, c.pid);
        EXPECT_EQ(resolver.route.has_value(), c.kept) << *c.context.windowTitle;
        EXPECT_EQ(resolver.second.empty(), !c.kept);
    }
}

TEST(PencilShortcutResolverTest, ClientDocumentCarriesOnlyWhatTheIPadDoes) {
    PencilShortcuts shortcuts;
    shortcuts.squeeze = PencilBinding::builtin(PencilBinding::Preset::toggleMoveAndZoom);
    shortcuts.doubleTap = PencilBinding::builtin(PencilBinding::Preset::toggleSidebar);
    shortcuts.scenarios = {scenario("app.krita", PencilScenario::Kind::app, {"krita"}, true)};
    const auto base = core::defaultWorkspaceConfig();
    const auto general = PencilShortcutResolver::clientWorkspaceConfig(base, app("x"), shortcuts);
    EXPECT_EQ(general.pencilDoubleTap, core::PencilProAction::toggleSidebar());
    EXPECT_EQ(general.pencilSqueeze, core::PencilProAction::toggleMoveAndZoom());
    const auto krita =
        PencilShortcutResolver::clientWorkspaceConfig(base, app("org.kde.krita"), shortcuts);
    EXPECT_EQ(krita.pencilDoubleTap, core::PencilProAction::toggleSidebar());
    const auto kritaWM =
        PencilShortcutResolver::clientWorkspaceConfig(base, app("krita"), shortcuts);
    EXPECT_EQ(kritaWM.pencilDoubleTap, core::PencilProAction::unassigned());
    EXPECT_EQ(kritaWM.pencilSqueeze, core::PencilProAction::toggleMoveAndZoom());
    EXPECT_EQ(kritaWM.profiles, base.profiles);
}

} // namespace
} // namespace slatewick::input
