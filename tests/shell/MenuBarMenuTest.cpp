/*
 * Checks the status line, the two menus, the shortcuts, the panes and the choice of language on
 * plain values, with no tray or window involved. The menu tests start from ready(), change the
 * fields they are about and hand the state to MenuBarMenu with the English texts; find() then
 * picks one entry out of the result. Menu entries and shortcutCommand() share their id strings, so
 * renaming an id means changing the expectations for both.
 */
#include "shell/tray/MenuBarMenu.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell {
namespace {

using platform::MenuEntry;
using session::SessionPhase;

// Names its language outright, so the expected English texts do not hang on the locale the tests
// run under.
const StringTable english = StringTable::forLanguages({"en_US.UTF-8"});

// The baseline in which nothing stands in the way of a session. Fields not set here keep their
// defaults, and the tests lean on those: no active session, the extend display mode and no update
// service.
MenuBarState ready() {
    MenuBarState state;
    state.phase = SessionPhase::ipadReady;
    state.hasScreenRecordingPermission = true;
    state.hasAccessibilityPermission = true;
    state.canAutoStart = true;
    return state;
}

// Flattens a menu into strings so that one comparison covers entries, order and separators. Labels
// are told apart by their text and carry a prefix, so a label cannot pass for a command.
std::vector<std::string> ids(const platform::MenuEntries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.kind == MenuEntry::Kind::separator ? "-"
                      : e.kind == MenuEntry::Kind::label   ? "label:" + e.label
                                                           : e.id);
    }
    return out;
}

// The first entry with the id, or null. The pointer reaches into `entries`, so with a temporary
// menu it may be used only within the same full expression.
const MenuEntry* find(const platform::MenuEntries& entries, std::string_view id) {
    for (const auto& e : entries) {
        if (e.id == id) {
            return &e;
        }
    }
    return nullptr;
}

// The rows fix a precedence: streaming wins over a missing permission, and a missing permission
// wins over the remaining phases. A known model replaces the word "iPad", as in "Waiting for iPad
// mini on USB".
TEST(MenuBarMenuTest, StatusLineFollowsPhasePermissionsAndModel) {
    struct Case {
        SessionPhase phase;
        bool screen;
        bool input;
        std::optional<std::string> model;
        const char* expected;
    };
    const Case cases[] = {
        {SessionPhase::streaming, true, true, std::nullopt, "Connected to iPad"},
        {SessionPhase::streaming, true, true, "iPad Pro", "Connected to iPad Pro"},
        // While streaming, a revoked permission does not hide the connection.
        {SessionPhase::streaming, false, true, "iPad Air", "Connected to iPad Air"},
        {SessionPhase::ipadReady, false, true, std::nullopt, "Permissions needed"},
        {SessionPhase::noIPad, true, false, std::nullopt, "Permissions needed"},
        {SessionPhase::noIPad, true, true, std::nullopt, "Waiting for iPad on USB"},
        {SessionPhase::starting, true, true, "iPad mini", "Waiting for iPad mini on USB"},
        {SessionPhase::ipadUSBOnly, true, true, std::nullopt, "iPad found on USB"},
        {SessionPhase::ipadReady, true, true, std::nullopt, "Ready"},
        {SessionPhase::stopping, true, true, std::nullopt, "Ready"},
    };
    for (const auto& c : cases) {
        auto state = ready();
        state.phase = c.phase;
        state.hasScreenRecordingPermission = c.screen;
        state.hasAccessibilityPermission = c.input;
        state.modelName = c.model;
        EXPECT_EQ(MenuBarMenu::statusLine(state, english), c.expected);
    }
}

// Used as a printf format, this name would make %s and %n look for arguments that were never
// passed; it has to come out character for character.
TEST(MenuBarMenuTest, AModelNameIsNeverReadAsAFormat) {
    auto state = ready();
    state.phase = SessionPhase::streaming;
    state.modelName = "%s%n%x";
    EXPECT_EQ(MenuBarMenu::statusLine(state, english), "Connected to %s%n%x");
}

TEST(MenuBarMenuTest, TrayMenuOffersStartOrStopAndTheDisplayMode) {
    auto idle = ready();
    idle.canAutoStart = false;
    idle.phase = SessionPhase::stopping;
    const auto idleMenu = MenuBarMenu::trayMenu(idle, english);
    // Comparing the whole list also catches an entry that is added, moved or left without its
    // separator.
    EXPECT_EQ(ids(idleMenu), (std::vector<std::string>{"label:Ready", "-", "session.start", "-",
                                                       "label:Display Mode", "displayMode.extend",
                                                       "displayMode.mirror", "-", "window.open",
                                                       "-", "app.quit"}));
    EXPECT_FALSE(find(idleMenu, "session.start")->enabled);
    // The tray's entry shows no shortcut, while the window menu gives the same id Ctrl+R.
    EXPECT_TRUE(find(idleMenu, "session.start")->shortcut.empty());
    EXPECT_TRUE(find(idleMenu, "displayMode.extend")->checked);
    EXPECT_FALSE(find(idleMenu, "displayMode.mirror")->checked);

    auto starting = ready();
    starting.phase = SessionPhase::starting;
    starting.isSessionActive = true;
    starting.displayMode = protocol::DisplayMode::mirror;
    const auto startingMenu = MenuBarMenu::trayMenu(starting, english);
    EXPECT_EQ(find(startingMenu, "session.start"), nullptr);
    ASSERT_NE(find(startingMenu, "session.stop"), nullptr);
    EXPECT_TRUE(find(startingMenu, "displayMode.mirror")->checked);
}

TEST(MenuBarMenuTest, UpdateItemOnlyOnceTheServiceRuns) {
    auto state = ready();
    EXPECT_EQ(find(MenuBarMenu::trayMenu(state, english), "updates.check"), nullptr);
    EXPECT_EQ(find(MenuBarMenu::windowMenu(state, english), "updates.check"), nullptr);
    state.update = {true, true, false};
    EXPECT_TRUE(find(MenuBarMenu::trayMenu(state, english), "updates.check")->enabled);
    // A running check disables the entry but leaves it in the menu, so find() still has something
    // to return.
    state.update.checking = true;
    EXPECT_FALSE(find(MenuBarMenu::windowMenu(state, english), "updates.check")->enabled);
}

TEST(MenuBarMenuTest, WindowMenuListsSessionSettingsAndPanesWithTheirShortcuts) {
    const auto menu = MenuBarMenu::windowMenu(ready(), english);
    EXPECT_EQ(find(menu, "session.start")->shortcut, "Ctrl+R");
    EXPECT_EQ(find(menu, "settings")->shortcut, "Ctrl+,");
    // Quit last, also where no tray host shows the tray's own.
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.back().id, "app.quit");
    EXPECT_EQ(menu.back().label, "Quit Slatewick Nova");
    EXPECT_EQ(menu.back().shortcut, "Ctrl+Q");
    const std::pair<const char*, const char*> panes[] = {{"pane.display", "Ctrl+1"},
                                                         {"pane.pencil", "Ctrl+2"},
                                                         {"pane.sidebar", "Ctrl+3"},
                                                         {"pane.gestures", "Ctrl+4"},
                                                         {"pane.general", "Ctrl+5"}};
    // Collected in menu order, because looking up each id alone would not notice two panes
    // swapped.
    std::vector<std::string> order;
    for (const auto& e : menu) {
        if (e.id.starts_with("pane.")) {
            order.push_back(e.id);
        }
    }
    // Has to stop the test on a mismatch, since the loop below indexes `order` up to 4.
    ASSERT_EQ(order.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(order[i], panes[i].first);
        EXPECT_EQ(find(menu, panes[i].first)->shortcut, panes[i].second);
    }
}

TEST(MenuBarMenuTest, CtrlShortcutsNameTheirCommands) {
    // For printable ASCII the keysym equals the character code, so '1' arrives as 0x31.
    const auto key = [](std::uint32_t keysym, bool control, bool shift = false, bool alt = false) {
        platform::webview::KeyPress press;
        press.keysym = keysym;
        press.control = control;
        press.shift = shift;
        press.alt = alt;
        return press;
    };
    auto active = ready();
    active.isSessionActive = true;
    struct Case {
        platform::webview::KeyPress press;
        // Held by reference, so `active` and `idle` must outlive the table.
        const MenuBarState& state;
        std::optional<std::string> command;
    };
    const auto idle = ready();
    // Ctrl+R depends on whether a session is active. An added Shift or Alt, a missing Ctrl or a
    // digit past the last pane yields no command.
    const Case cases[] = {
        {key('1', true), idle, "pane.display"},
        {key('3', true), idle, "pane.sidebar"},
        {key('5', true), idle, "pane.general"},
        {key('6', true), idle, std::nullopt},
        {key('r', true), idle, "session.start"},
        {key('r', true), active, "session.stop"},
        {key(',', true), idle, "settings"},
        {key('q', true), active, "app.quit"},
        {key('q', true, true), idle, std::nullopt},
        {key('3', false), idle, std::nullopt},
        {key('3', true, true), idle, std::nullopt},
        {key('r', true, false, true), idle, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarMenu::shortcutCommand(c.press, c.state), c.command)
            << "keysym " << c.press.keysym;
    }
}

TEST(MenuBarMenuTest, PanesByRawValueTitleAndDigit) {
    ASSERT_EQ(allWorkspacePanes.size(), 5u);
    const char* raws[] = {"display", "pencil", "sidebar", "gestures", "general"};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto pane = allWorkspacePanes[i];
        EXPECT_EQ(rawValue(pane), raws[i]);
        EXPECT_EQ(workspacePaneFromRaw(raws[i]), pane);
        EXPECT_EQ(titleKey(pane), std::string("pane.") + raws[i]);
        // Position decides the digit: index 2, the sidebar, gives '3', which agrees with Ctrl+3 in
        // the window menu.
        EXPECT_EQ(shortcutDigit(pane), static_cast<char>('1' + i));
    }
    // Matching is exact: case, a title key's prefix, an empty string and a trailing space each
    // rule a name out.
    for (const char* other : {"Display", "pane.display", "", "general "}) {
        EXPECT_FALSE(workspacePaneFromRaw(other)) << other;
    }
}

TEST(MenuBarMenuTest, TextsFollowThePreferredLanguage) {
    struct Case {
        std::vector<std::string> preferred;
        const char* language;
    };
    // The first supported language wins, so French is passed over for German, but British English
    // comes before it. "dex" must not match "de" by prefix, and without a match English is used.
    const Case cases[] = {
        {{"de_DE.UTF-8"}, "de"}, {{"fr_FR", "de"}, "de"}, {{"C"}, "en"}, {{}, "en"},
        {{"dex"}, "en"},         {{"en_GB", "de"}, "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringTable::forLanguages(c.preferred).language(), c.language);
    }
    const auto german = StringTable::forLanguages({"de"});
    EXPECT_EQ(german.text("pane.general"), "Allgemein");
    // An unknown key comes back as its own text.
    EXPECT_EQ(german.text("menu.no_such_key"), "menu.no_such_key");
}

} // namespace
} // namespace slatewick::shell
