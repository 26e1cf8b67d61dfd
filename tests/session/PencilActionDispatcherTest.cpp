#include "session/PencilActionDispatcher.hpp"
#include "core/KeyPhase.hpp"
#include "input/ActiveWindowAppMonitor.hpp"
#include "input/HostApplicationID.hpp"
#include "input/PencilCatalog.hpp"
#include "input/fake/RecordingKeyboardEventInjector.hpp"
#include "platform/activewindow/fake/FakeActiveWindowSource.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"
#include "session/HostSettingsStore.hpp"

#include <gtest/gtest.h>

namespace slatewick::session {
namespace {

using input::PencilBinding;
using input::PencilChord;
using protocol::ActionPhase;
using protocol::PencilActionKind;

constexpr core::ModifierMask none{};
constexpr core::ModifierMask cmd = core::ModifierMask::command();
constexpr core::ModifierMask shift = core::ModifierMask::shift();
const core::ModifierMask cmdShift{core::ModifierMask::command(), core::ModifierMask::shift()};

platform::ActiveWindowSource::Window window(std::string id, std::optional<std::int32_t> pid,
                                            std::optional<std::string> title = std::nullopt) {
    return {pid, id, id, id, std::move(title)};
}

// The real monitor over a desktop the test arranges, the shipped catalogue's defaults, and
// the default global bindings (double tap: eraser/brush, squeeze: the iPad's sidebar).
class PencilActionDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Log log{"com.tallowfen.slatewicknova.mac", "PencilShortcuts"};
        const auto catalog =
            input::PencilCatalog::loadFile(std::filesystem::path(SLATEWICK_SOURCE_DIR) /
                                               "resources/DesktopUI/pencil-scenarios.json",
                                           log);
        ASSERT_FALSE(catalog.defaults.empty());
        settings.pencilShortcuts.squeeze =
            PencilBinding::builtin(PencilBinding::Preset::toggleSidebar);
        settings.pencilShortcuts.doubleTap =
            PencilBinding::builtin(PencilBinding::Preset::toggleEraserBrush);
        settings.pencilShortcuts.scenarios = catalog.defaults;
        ASSERT_TRUE(input::isValidShortcuts(settings.pencilShortcuts, catalog));
    }

    void front(std::string id, std::optional<std::int32_t> pid,
               std::optional<std::string> title = std::nullopt) {
        desktop.window = window(std::move(id), pid, std::move(title));
    }

    // The chords one action posts (a tap each), in order.
    std::vector<PencilChord> act(PencilActionKind kind, ActionPhase phase = ActionPhase::ended) {
        keyboard.shortcuts.clear();
        dispatcher.dispatch({kind, phase, 0}, resolver, generation, settings);
        std::vector<PencilChord> posted;
        for (const auto& s : keyboard.shortcuts) {
            EXPECT_EQ(s.phase, core::rawValue(core::KeyPhase::tap));
            posted.push_back({s.keyCode, s.modifiers});
        }
        return posted;
    }

    platform::FakeActiveWindowSource desktop;
    input::ActiveWindowAppMonitor monitor{desktop, std::string(input::hostApplicationID)};
    input::RecordingKeyboardEventInjector keyboard;
    input::PencilShortcutResolver resolver;
    PencilActionDispatcher dispatcher{monitor, keyboard};
    platform::MemoryDefaultsStore defaults;
    HostSettings settings = HostSettingsStore(defaults).loadSettings();
    std::uint64_t generation = 1;
};

using Chords = std::vector<PencilChord>;

TEST_F(PencilActionDispatcherTest, DefaultScenariosGiveEachApplicationItsOwnKeys) {
    const struct {
        const char* id;
        std::optional<std::string> title;
        PencilActionKind kind;
        // Successive uses, one chord each (or none).
        std::vector<Chords> uses;
    } cases[] = {
        {"org.kde.krita", {}, PencilActionKind::doubleTap, {{{14, none}}, {{14, none}}}},
        {"krita", {}, PencilActionKind::squeeze, {{{35, none}}}},
        {"org.gimp.GIMP",
         {},
         PencilActionKind::doubleTap,
         {{{14, shift}}, {{35, none}}, {{14, shift}}}},
        {"gimp-2.10", {}, PencilActionKind::squeeze, {{{31, none}}}},
        {"org.inkscape.Inkscape", {}, PencilActionKind::squeeze, {{{2, none}}}},
        {"com.github.xournalpp.xournalpp",
         {},
         PencilActionKind::doubleTap,
         {{{14, cmdShift}}, {{35, cmdShift}}}},
        {"org.blender.Blender", {}, PencilActionKind::doubleTap, {{{6, cmd}}}},
        {"com.github.flxzt.rnote", {}, PencilActionKind::doubleTap, {{{6, cmd}}}},
        {"pinta", {}, PencilActionKind::doubleTap, {{{14, none}}, {{11, none}}}},
        {"libreoffice-draw", {}, PencilActionKind::doubleTap, {{{6, cmd}}}},
        // Web whiteboards in Linux browsers: eraser, then the draw tool.
        {"firefox-esr",
         "Excalidraw — Mozilla Firefox",
         PencilActionKind::doubleTap,
         {{{14, none}}, {{7, none}}}},
        {"org.chromium.Chromium", "tldraw", PencilActionKind::doubleTap, {{{14, none}}}},
        // No scenario: the global eraser/brush swap of the general profile; the squeeze opens
        // the iPad's sidebar and posts nothing here.
        {"org.example.notes", {}, PencilActionKind::doubleTap, {{{14, none}}, {{11, none}}}},
        {"org.example.notes", {}, PencilActionKind::squeeze, {{}}},
    };
    std::int32_t pid = 100;
    for (const auto& c : cases) {
        front(c.id, ++pid, c.title);
        for (const auto& expected : c.uses) {
            EXPECT_EQ(act(c.kind), expected) << c.id;
        }
    }
}

TEST_F(PencilActionDispatcherTest, OnlyTheEndOfAGestureActs) {
    front("org.kde.krita", 7);
    EXPECT_TRUE(act(PencilActionKind::doubleTap, ActionPhase::began).empty());
    EXPECT_TRUE(act(PencilActionKind::doubleTap, ActionPhase::changed).empty());
    EXPECT_TRUE(act(PencilActionKind::doubleTap, ActionPhase::cancelled).empty());
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, none}}));
}

TEST_F(PencilActionDispatcherTest, AlternationRestartsWhenTheRouteChanges) {
    front("org.gimp.GIMP", 10);
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, shift}}));
    // The squeeze has its own alternation state.
    EXPECT_EQ(act(PencilActionKind::squeeze), (Chords{{31, none}}));
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{35, none}}));
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, shift}}));

    // Away and back: first chord again.
    front("org.kde.krita", 11);
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, none}}));
    front("org.gimp.GIMP", 10);
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, shift}}));

    // A relaunch (new pid) and a new connection each start again.
    front("org.gimp.GIMP", 12);
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, shift}}));
    ++generation;
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, shift}}));
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{35, none}}));

    // A browser whose title now names a whiteboard: another scenario, first chord.
    front("firefox", 20, "News");
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, none}}));
    desktop.window->title = "My board - Excalidraw";
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, none}}));
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{7, none}}));
}

TEST_F(PencilActionDispatcherTest, ARefusedFrontmostApplicationNeverGetsThePreviousRoute) {
    front("org.gimp.GIMP", 10);
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{14, shift}}));
    // The monitor refuses these, so it still describes GIMP; none may receive GIMP's chord.
    for (const auto& refused :
         {window("   ", 30), window("", 31), window(std::string(input::hostApplicationID), 32),
          window("COM.TALLOWFEN.SLATEWICKNOVA", 33), window("com.tallowfen.SlatewickNova", 10)}) {
        desktop.window = refused;
        EXPECT_TRUE(act(PencilActionKind::doubleTap).empty()) << refused.applicationID;
        EXPECT_EQ(monitor.currentApp().bundleIdentifier, "org.gimp.GIMP");
    }
    desktop.window.reset();
    EXPECT_TRUE(act(PencilActionKind::doubleTap).empty());
    // Back in GIMP, the route is still GIMP's and goes on where it was.
    front("org.gimp.GIMP", 10);
    EXPECT_EQ(act(PencilActionKind::doubleTap), (Chords{{35, none}}));
}

TEST_F(PencilActionDispatcherTest, PresetsAndBindingsThatCannotBePosted) {
    front("org.example.app", 40);
    const struct {
        PencilBinding binding;
        Chords expected;
    } cases[] = {
        {PencilBinding::builtin(PencilBinding::Preset::undo), {{6, cmd}}},
        {PencilBinding::builtin(PencilBinding::Preset::redo), {{6, cmdShift}}},
        {PencilBinding::builtin(PencilBinding::Preset::eyedropper), {{34, none}}},
        {PencilBinding::builtin(PencilBinding::Preset::toggleMoveAndZoom), {}},
        {PencilBinding::builtin(PencilBinding::Preset::disabled), {}},
        {PencilBinding::key({3, cmd}), {{3, cmd}}},
        {PencilBinding::key({200, none}), {}},
        {PencilBinding::key({3, core::ModifierMask::space()}), {}},
        {{PencilBinding::Kind::alternate, std::nullopt, Chords{{1, none}, {2, none}, {3, none}}},
         {}},
        {{PencilBinding::Kind::key, PencilBinding::Preset::undo, Chords{{1, none}}}, {}},
        {{PencilBinding::Kind::builtin, PencilBinding::Preset::undo, Chords{}}, {}},
    };
    for (const auto& c : cases) {
        settings.pencilShortcuts.squeeze = c.binding;
        EXPECT_EQ(act(PencilActionKind::squeeze), c.expected);
    }
    // Blender's profile has no eyedropper key: I.
    front("blender", 41);
    settings.pencilShortcuts.scenarios.clear();
    settings.pencilShortcuts.squeeze = PencilBinding::builtin(PencilBinding::Preset::eyedropper);
    EXPECT_EQ(act(PencilActionKind::squeeze), (Chords{{34, none}}));
}

} // namespace
} // namespace slatewick::session
