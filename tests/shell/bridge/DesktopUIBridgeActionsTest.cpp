// Messages from the page as JSON text, the actions they run and the state they leave.

#include "BridgeTestSupport.hpp"

#include "core/PressureCurvePreset.hpp"
#include "platform/PlistDefaultsStore.hpp"
#include "platform/fake/LogCapture.hpp"
#include "session/HostSettingsStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace slatewick::shell {
namespace {

using Json = nlohmann::json;
using session::HostSettings;
using testing::BridgeTest;

// The constructor makes the bridge, so a test body can post at once. A test that needs different
// fakes changes them afterwards, before the message that uses them.
class ActionsTest : public BridgeTest {
protected:
    ActionsTest() { makeBridge(); }
    // Returns a copy, so a value taken before a post keeps the old settings for comparison.
    HostSettings settings() const { return coordinator->settings.get(); }
    // Nests the keys under "payload". An empty {} argument becomes a JSON null, so such a message
    // has the payload key but no object in it.
    static std::string body(const std::string& action, const Json& payload) {
        return Json{{"action", action}, {"payload", payload}}.dump();
    }
};

TEST_F(ActionsTest, OnlyObjectsWithAStringActionFromThePageItselfAreTaken) {
    struct Case {
        const char* name;
        std::string uri;
        std::string body;
        bool requested;
    };
    // An object under "payload" replaces the flat body completely: with an empty one, the active
    // flag beside it is not seen. A payload of another type is passed over and the flat keys count
    // again. The flag must be a JSON boolean, so neither "true" nor 1 will do.
    const std::vector<Case> cases{
        {"flat body", "slatewick://ui/index.html",
         R"({"action":"setTelemetryActive","active":true})", true},
        {"nested", "slatewick://ui/x",
         R"({"action":"setTelemetryActive","payload":{"active":true}})", true},
        {"empty payload", "slatewick://ui/",
         R"({"action":"setTelemetryActive","payload":{},"active":true})", false},
        {"payload not an object", "slatewick://ui/",
         R"({"action":"setTelemetryActive","payload":"x","active":true})", true},
        {"flag as text", "slatewick://ui/", R"({"action":"setTelemetryActive","active":"true"})",
         false},
        {"flag as number", "slatewick://ui/", R"({"action":"setTelemetryActive","active":1})",
         false},
        {"action not a string", "slatewick://ui/", R"({"action":7,"active":true})", false},
        {"no action", "slatewick://ui/", R"({"active":true})", false},
        {"array body", "slatewick://ui/", R"([{"action":"setTelemetryActive","active":true}])",
         false},
        {"not JSON", "slatewick://ui/", R"({"action":"setTelemetryActive","active":true)", false},
        {"NaN", "slatewick://ui/", R"({"action":"setTelemetryActive","active":NaN})", false},
        {"action case", "slatewick://ui/", R"({"action":"SetTelemetryActive","active":true})",
         false},
        {"other origin", "https://example.com/", R"({"action":"setTelemetryActive","active":true})",
         false},
        {"look-alike origin", "slatewick://uix/",
         R"({"action":"setTelemetryActive","active":true})", false},
        {"before the first load", "", R"({"action":"setTelemetryActive","active":true})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from false; otherwise the true left by an accepted message would hide
        // that the next one was refused.
        bridge->setTelemetryRequested(false);
        view->uri = c.uri;
        post(c.body);
        EXPECT_EQ(bridge->telemetryRequested(), c.requested);
    }
    // Without a view nothing can vouch for the sender.
    view.reset();
    post(R"({"action":"setTelemetryActive","active":true})");
    EXPECT_FALSE(bridge->telemetryRequested());
}

// Cases run on one coordinator without a reset, so each starts from the settings the earlier ones
// left. The checks get the settings before and after, which lets them state that a key was left
// alone without knowing its value.
TEST_F(ActionsTest, SettingsKeysApplyOneByOneAndMalformedOnesAreSkipped) {
    struct Case {
        const char* name;
        Json payload;
        std::function<void(const HostSettings& before, const HostSettings& after)> check;
    };
    // Compares the whole settings object, so a stray change to some other field fails the case
    // too.
    const auto unchanged = [](const HostSettings& before, const HostSettings& after) {
        EXPECT_EQ(after, before);
    };
    const std::vector<Case> cases{
        {"mixed good and bad keys",
         {{"strokeSmoothing", 1.7},
          {"qualityMode", "highDetail"},
          {"linePreviewWidthPt", "NaN"},
          {"hideCursorWhileDrawing", "yes"},
          {"showSidebar", false}},
         [](const HostSettings& before, const HostSettings& after) {
             // Smoothing is limited to 0 to 1, so 1.7 is stored as 1. A number out of range is
             // clamped, whereas a value of the wrong type, such as the text "NaN" for the width,
             // leaves its setting as it was.
             EXPECT_EQ(after.strokeSmoothing, 1);
             EXPECT_EQ(after.qualityMode, protocol::QualityMode::highDetail);
             EXPECT_EQ(after.linePreviewWidthPt, before.linePreviewWidthPt);
             EXPECT_EQ(after.hideCursorWhileDrawing, before.hideCursorWhileDrawing);
             EXPECT_FALSE(after.workspaceConfig.sidebarVisibility.showSidebar);
         }},
        {"names outside their tables",
         {{"displayMode", "Extend"},
          {"colorProfile", "srgb"},
          {"linePreviewColor", "teal"},
          {"extendOrientation", "sideways"},
          {"twoFingerTap", "undo"},
          {"threeFingerTap", "bogus"},
          {"oneFingerHoldPencil", "space"},
          {"twoFingerHoldPencil", "space+shift"},
          {"sidebarButtonStyle", "icons"}},
         [](const HostSettings& before, const HostSettings& after) {
             // Names must match exactly: "Extend" with a capital does not select extend mode. The
             // valid names in the same message still apply, so undo and space take effect next to
             // seven bad ones.
             EXPECT_EQ(after.displayMode, protocol::DisplayMode::mirror);
             EXPECT_EQ(after.colorProfile, protocol::ColorProfile::displayP3);
             EXPECT_EQ(after.linePreviewColor, protocol::LinePreviewColorPreset::subtleGraphite);
             EXPECT_EQ(after.displayPreferences.extendOrientation,
                       before.displayPreferences.extendOrientation);
             const auto& g = after.workspaceConfig.magicGestures;
             EXPECT_EQ(g.twoFingerTap, core::MagicGestureBinding::undo());
             EXPECT_EQ(g.threeFingerTap, before.workspaceConfig.magicGestures.threeFingerTap);
             // A hold action takes a single name. "space" becomes a modifier with mask 16, while
             // the combination "space+shift" is refused and the old binding stays.
             EXPECT_EQ(g.oneFingerHoldPencil,
                       core::FingerHoldAction::holdModifier(core::ModifierMask(16)));
             EXPECT_EQ(g.twoFingerHoldPencil,
                       before.workspaceConfig.magicGestures.twoFingerHoldPencil);
             EXPECT_EQ(after.workspaceConfig.sidebarButtonStyle,
                       before.workspaceConfig.sidebarButtonStyle);
         }},
        {"clamped below",
         {{"strokeSmoothing", -0.2}, {"linePreviewWidthPt", 0.5}},
         [](const HostSettings&, const HostSettings& after) {
             // The lower ends of both ranges: -0.2 becomes 0 and a width of 0.5 becomes 1.
             EXPECT_EQ(after.strokeSmoothing, 0);
             EXPECT_EQ(after.linePreviewWidthPt, 1);
         }},
        {"clamped above",
         {{"linePreviewWidthPt", 9}, {"linePreviewFadeMs", 400}},
         [](const HostSettings&, const HostSettings& after) {
             // The upper ends: a width of 9 becomes 6 and a fade of 400 becomes 250.
             EXPECT_EQ(after.linePreviewWidthPt, 6);
             EXPECT_EQ(after.linePreviewFadeMs, 250);
         }},
        {"fade rounded half away from zero",
         {{"linePreviewFadeMs", 30.5}},
         [](const HostSettings&, const HostSettings& after) {
             // Rounding half to even would give 30 here, so 31 pins the rounding rule. It also
             // lies above the lower limit of 30, so clamping cannot produce it.
             EXPECT_EQ(after.linePreviewFadeMs, 31);
         }},
        {"fade beyond any integer",
         {{"linePreviewFadeMs", 1e20}},
         [](const HostSettings&, const HostSettings& after) {
             // Converting 1e20 to an integer type that cannot hold it is undefined in C++, so the
             // limit has to be applied while the value is still a double.
             EXPECT_EQ(after.linePreviewFadeMs, 250);
         }},
        {"fade too short",
         {{"linePreviewFadeMs", 12}},
         [](const HostSettings&, const HostSettings& after) {
             EXPECT_EQ(after.linePreviewFadeMs, 30);
         }},
        {"a preset brings its points",
         {{"pressurePreset", "firm"}},
         [](const HostSettings&, const HostSettings& after) {
             // The message names only the preset, yet the control points change with it, so the
             // two agree afterwards.
             EXPECT_EQ(after.pressurePreset, core::PressureCurvePreset::firm);
             EXPECT_EQ(after.customPressurePoints,
                       core::presetControlPoints(core::PressureCurvePreset::firm));
         }},
        {"points are clamped, the preset stays",
         {{"customPressurePoints", Json::array({{{"x", -1}, {"y", 0.2}}, {{"x", 0.5}, {"y", 7}}})}},
         [](const HostSettings& before, const HostSettings& after) {
             // The preset is still firm from the case before, although the points no longer are.
             // Each coordinate is clamped to 0 to 1 on its own: (-1, 0.2) becomes (0, 0.2) and
             // (0.5, 7) becomes (0.5, 1).
             EXPECT_EQ(after.pressurePreset, before.pressurePreset);
             EXPECT_EQ(after.customPressurePoints,
                       (std::vector<core::PressureControlPoint>{{0, 0.2}, {0.5, 1}}));
         }},
        {"one point is not a curve",
         {{"customPressurePoints", Json::array({{{"x", 0}, {"y", 0}}})}},
         unchanged},
        {"a point without y spoils the list",
         {{"customPressurePoints", Json::array({{{"x", 0}, {"y", 0}}, {{"x", 1}}})}},
         unchanged},
        {"a point that is not an object",
         {{"customPressurePoints", Json::array({{{"x", 0}, {"y", 0}}, 1})}},
         unchanged},
        {"nothing known", {{"bogus", 1}, {"pencilShortcuts", Json::object()}}, unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = settings();
        post(body("updateSettings", c.payload));
        c.check(before, settings());
    }
}

// Each coalesced update starts the 120 ms wait again. The second one comes at 60 ms, so nothing is
// saved at 179 ms, well past the 120 ms at which the first would have been due, and a single save
// follows at 180 ms.
TEST_F(ActionsTest, ACoalescedUpdateIsSavedOnceTheBurstSettles) {
    const auto saves = rig.defaults.saveCount();
    post(body("updateSettings", {{"linePreviewColor", "cyan"}, {"coalesce", true}}));
    executor.advance(std::chrono::milliseconds(60));
    post(body("updateSettings", {{"linePreviewColor", "coral"}, {"coalesce", true}}));
    executor.advance(std::chrono::milliseconds(119));
    EXPECT_EQ(rig.defaults.saveCount(), saves);
    executor.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(rig.defaults.saveCount(), saves + 1);
    // Read back from the store rather than from the live settings, to show that the one save holds
    // the last colour of the burst.
    EXPECT_EQ(rig.store.loadSettings().linePreviewColor, protocol::LinePreviewColorPreset::coral);
}

// The flag travels in updateSettings but belongs to the login item, not to the stored settings.
// That is why the save count must not move and the page hears of the change through a snapshot.
TEST_F(ActionsTest, LaunchAtLoginAloneChangesTheLoginItemAndSendsASnapshot) {
    const auto saves = rig.defaults.saveCount();
    post(body("updateSettings", {{"launchAtLogin", true}}));
    EXPECT_TRUE(loginItem.enabled);
    EXPECT_TRUE(bridge->launchAtLogin());
    EXPECT_EQ(view->eventNames(), std::vector<std::string>{"stateSnapshot"});
    EXPECT_EQ(rig.defaults.saveCount(), saves);

    // When the login item refuses, the bridge goes on reporting the real state, still on, and the
    // snapshot carries a note with the reason in brackets.
    loginItem.failure = "the autostart folder is read-only";
    post(body("updateSettings", {{"launchAtLogin", false}}));
    EXPECT_TRUE(bridge->launchAtLogin());
    EXPECT_EQ(view->events().back().payload["launchAtLoginNote"],
              "Launch at Login could not be changed (the autostart folder is read-only).");
    // The next change that succeeds also removes the note, so an old failure is not shown beside a
    // state that is now right.
    loginItem.failure.reset();
    post(body("updateSettings", {{"launchAtLogin", false}}));
    EXPECT_FALSE(bridge->launchAtLogin());
    EXPECT_FALSE(bridge->launchAtLoginNote());
}

TEST_F(ActionsTest, QuickKeysAreReplacedOnlyWhenEveryKeyIsValidAndUnique) {
    // keyCode and modifiers are Json rather than integers, so that a case can pass text, a
    // fraction or a number that is too wide.
    const auto key = [](const std::string& id, Json keyCode, Json modifiers = 0) {
        return Json{{"id", id},
                    {"label", "L"},
                    {"symbolName", ""},
                    {"keyCode", keyCode},
                    {"modifiers", modifiers}};
    };
    const auto quickKeys = [&] {
        return settings().workspaceConfig.profiles.front().quickKeys;
    };
    const auto profileID = settings().workspaceConfig.profiles.front().id;
    Json many = Json::array();
    // Builds 5000 valid keys with codes 0 to 4999 and distinct ids, followed by one bad key. The
    // list must be checked to its end before anything is replaced, or the valid keys would already
    // be stored when the last one fails.
    for (int i = 0; i < 5000; ++i) {
        many.push_back(key("k" + std::to_string(i), i));
    }
    many.push_back(key("bad", -1));
    struct Case {
        const char* name;
        Json payload;
        bool changes;
    };
    // Key codes run from 0 to 65535 and modifiers from 0 to 4294967295, so 65536 and 4294967296
    // are each one too many. A single bad element refuses the whole list, even when valid keys
    // stand before and after it.
    const std::vector<Case> cases{
        {"key code out of range",
         {{"profileID", profileID}, {"quickKeys", {key("a", 1), key("b", 65536), key("c", 2)}}},
         false},
        {"repeated id",
         {{"profileID", profileID}, {"quickKeys", {key("a", 1), key("a", 2)}}},
         false},
        {"empty id", {{"profileID", profileID}, {"quickKeys", {key("", 1)}}}, false},
        {"fractional code", {{"profileID", profileID}, {"quickKeys", {key("a", 1.5)}}}, false},
        {"code as text", {{"profileID", profileID}, {"quickKeys", {key("a", "1")}}}, false},
        {"modifiers too wide",
         {{"profileID", profileID}, {"quickKeys", {key("a", 1, 4294967296LL)}}},
         false},
        {"a list element that is not an object",
         {{"profileID", profileID}, {"quickKeys", {key("a", 1), 3}}},
         false},
        {"no list", {{"profileID", profileID}}, false},
        {"unknown profile", {{"profileID", "nope"}, {"quickKeys", {key("a", 1)}}}, false},
        {"many keys, the last one bad", {{"profileID", profileID}, {"quickKeys", many}}, false},
        {"the widest values",
         {{"profileID", profileID}, {"quickKeys", {key("a", 65535, 4294967295LL)}}},
         true},
        {"empty list", {{"profileID", profileID}, {"quickKeys", Json::array()}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = quickKeys();
        post(body("updateQuickKeys", c.payload));
        // The order of the last two cases matters: the empty list counts as a change only because
        // the case before it left one key in the profile.
        EXPECT_EQ(quickKeys() != before, c.changes);
    }
    // Bits without a meaning survive; the list is empty after the last case.
    post(body("updateQuickKeys",
              {{"profileID", profileID}, {"quickKeys", {key("a", 65535, 4294967295LL)}}}));
    // An assertion that stops the test, because front() on an empty list would be undefined.
    ASSERT_EQ(quickKeys().size(), 1u);
    EXPECT_EQ(quickKeys().front().keyCode, 65535);
    EXPECT_EQ(quickKeys().front().modifiers.rawValue(), 4294967295u);
}

// Each message is within the page's limit, but together they would make a workspace document
// too large to send to the iPad: the change that crosses the limit is refused and the page is
// shown what holds, and whatever the page managed to store loads again whole.
TEST_F(ActionsTest, QuickKeysThatWouldOverfillTheWorkspaceAreRefusedAndWhatIsStoredLoads) {
    // A copy from before the loop; only the profile ids are used from it, and those do not change
    // when quick keys are replaced.
    const auto profiles = settings().workspaceConfig.profiles;
    ASSERT_GE(profiles.size(), 5u);
    platform::LogCapture capture;
    // Runs on across the profiles, so no id repeats anywhere in the workspace and a refusal cannot
    // come from a duplicate.
    int serial = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(profiles[i].id);
        Json keys = Json::array();
        // 225 keys with labels of 1000 characters make a message of about 242,000 bytes, just
        // below 256 KiB. Four profiles hold 900,000 bytes of labels and are accepted; the fifth
        // would bring that to 1,125,000 and is refused.
        for (int k = 0; k < 225; ++k) {
            keys.push_back({{"id", "k" + std::to_string(serial++)},
                            {"label", std::string(1000, 'L')},
                            {"symbolName", "keyboard"},
                            {"keyCode", 40},
                            {"modifiers", 0}});
        }
        const auto message =
            body("updateQuickKeys", {{"profileID", profiles[i].id}, {"quickKeys", keys}});
        ASSERT_LT(message.size(), 256u * 1024);
        const auto before = settings();
        // Drops the events of the earlier profiles, so that the check below sees only the answer
        // to this message.
        view->scripts.clear();
        post(message);
        const bool refused = i == 4;
        EXPECT_EQ(settings() == before, refused);
        // The capture lives for the whole loop and its count adds up, so this also proves that the
        // first four messages logged no refusal.
        EXPECT_EQ(capture.count("Workspace change refused"), refused ? 1u : 0u);
        if (refused) {
            ASSERT_EQ(view->eventNames(), std::vector<std::string>{"stateSnapshot"});
            // The page has already drawn its own edit, so the snapshot must equal a fresh one for
            // it to go back to the settings in force.
            EXPECT_EQ(view->events().back().payload, bridge->makeStateSnapshot());
        }
    }

    // Other changes still go through.
    post(body("updateSettings", {{"showPerformanceOverlay", true}}));
    // This flag is part of the same workspace document, so a document close to its limit still
    // accepts a small change.
    EXPECT_TRUE(settings().workspaceConfig.showPerformanceOverlay);

    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/slatewick-bridge-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const auto file = std::filesystem::path(folder) / platform::PlistDefaultsStore::fileName;
    {
        // The inner block ends this store before a second one opens the file, so what is loaded
        // below can only have come from disk.
        platform::PlistDefaultsStore defaults(file);
        session::HostSettingsStore(defaults).saveSettings(settings());
    }
    platform::PlistDefaultsStore reopened(file);
    const auto loaded = session::HostSettingsStore(reopened).loadSettings();
    std::filesystem::remove_all(folder);
    // Checked apart from the contents, since the loader reports an unreadable workspace through
    // this flag.
    EXPECT_FALSE(loaded.workspaceLoadFailed);
    EXPECT_EQ(loaded.workspaceConfig, settings().workspaceConfig);
}

// The page's action speaks of quick keys, but the name comes back as well. The test therefore
// spoils both fields and compares the whole profile with the built-in one.
TEST_F(ActionsTest, ResettingAProfileRestoresTheWholeBuiltInProfile) {
    const auto builtIn = *core::ShortcutProfile::builtInProfile("krita");
    coordinator->updateSettings(
        [](HostSettings& s) {
            for (auto& p : s.workspaceConfig.profiles) {
                if (p.id == "krita") {
                    p.name = "Mine";
                    p.quickKeys.clear();
                }
            }
        },
        false, false, false);
    // Taken after the edit, so an unknown profile id must leave the edited profile alone too, not
    // just the others.
    const auto before = settings();
    post(body("resetQuickKeys", {{"profileID", "not-built-in"}}));
    EXPECT_EQ(settings(), before);
    post(body("resetQuickKeys", {{"profileID", "krita"}}));
    const auto profiles = settings().workspaceConfig.profiles;
    const auto krita = std::find_if(profiles.begin(), profiles.end(),
                                    [](const auto& p) { return p.id == "krita"; });
    ASSERT_NE(krita, profiles.end());
    EXPECT_EQ(*krita, builtIn);
}

TEST_F(ActionsTest, PencilSavesNeedTheCurrentRevisionAndAlwaysAnswerAfterASnapshot) {
    auto changed = settings().pencilShortcuts;
    ASSERT_FALSE(changed.scenarios.empty());
    // Flipping one flag makes the document differ from the stored one, so that accepting it has to
    // raise the revision.
    changed.scenarios.front().enabled = !changed.scenarios.front().enabled;
    const auto config = changed.toJson();
    const auto revision = coordinator->pencilRevision();
    struct Step {
        const char* name;
        Json payload;
        Json answer;
        std::int64_t revisionAfter;
    };
    // The steps build on each other, with revision fixed at its value before the first. A save
    // must name the current revision, neither one ahead nor one behind. Saving an identical
    // document succeeds but leaves the revision at revision + 1. The answer repeats the generation
    // only if it is an integer: 7 and 8 come back, 1.5 does not.
    const std::vector<Step> steps{
        {"stale revision",
         {{"revision", revision + 1}, {"config", config}, {"generation", 7}},
         {{"saved", false}, {"generation", 7}},
         revision},
        {"config not an object",
         {{"revision", revision}, {"config", "{}"}},
         {{"saved", false}},
         revision},
        {"config that does not decode",
         {{"revision", revision}, {"config", {{"version", "one"}}}, {"generation", 1.5}},
         {{"saved", false}},
         revision},
        {"a version no reader knows",
         {{"revision", revision},
          {"config",
           [&] {
               // Works on a copy, because the later steps still need config with its own version.
               auto v = config;
               v["version"] = 2;
               return v;
           }()}},
         {{"saved", false}},
         revision},
        {"changed document",
         {{"revision", revision}, {"config", config}, {"generation", 8}},
         {{"saved", true}, {"generation", 8}},
         revision + 1},
        {"the old revision again",
         {{"revision", revision}, {"config", config}},
         {{"saved", false}},
         revision + 1},
        {"the same document",
         {{"revision", revision + 1}, {"config", config}},
         {{"saved", true}},
         revision + 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view->scripts.clear();
        post(body("savePencilShortcuts", step.payload));
        // The answer comes right after a snapshot with the revision it leaves; a change of
        // the settings adds one more snapshot later.
        const auto events = view->events();
        const auto answer = std::find_if(events.begin(), events.end(),
                                         [](const auto& e) { return e.name == "pencilSaved"; });
        ASSERT_NE(answer, events.end());
        // std::prev() below needs an event in front of the answer, so an answer that came first
        // has to stop the test here.
        ASSERT_NE(answer, events.begin());
        EXPECT_EQ(std::prev(answer)->name, "stateSnapshot");
        EXPECT_EQ(answer->payload, step.answer);
        EXPECT_EQ(coordinator->pencilRevision(), step.revisionAfter);
        // The snapshot ahead of the answer already carries the new revision, so the page can use
        // it for its next save.
        EXPECT_EQ(std::prev(answer)->payload["settings"]["pencilRevision"], step.revisionAfter);
    }
    EXPECT_EQ(settings().pencilShortcuts, changed);

    // A stored configuration that could not be read is never overwritten from the page.
    coordinator->updateSettings([](HostSettings& s) { s.pencilLoadFailed = true; }, false, false,
                                false);
    // The settings were changed directly and not through post(), so the executor is run by hand
    // and the resulting events are cleared before the save.
    executor.runUntilIdle();
    view->scripts.clear();
    // The revision is current and the document is the stored one, which the last step above
    // accepted, so only the load failure can cause the refusal.
    post(body("savePencilShortcuts",
              {{"revision", coordinator->pencilRevision()}, {"config", config}}));
    EXPECT_EQ(view->events().back().payload, (Json{{"saved", false}}));
    EXPECT_EQ(settings().pencilShortcuts, changed);
}

TEST_F(ActionsTest, KeyRecordingStartsAndStopsOnlyForItsOwnEditor) {
    using enum RecordingOwner;
    struct Step {
        const char* name;
        std::string action;
        Json payload;
        bool keyWindow;
        std::optional<RecordingOwner> after;
    };
    // The recording owner carries over from step to step. A stop works only if it names the editor
    // that is recording, so the pencil's stop leaves a quick-key recording running.
    // setPencilKeyRecording and recordPencilKey stand for the pencil whatever owner the payload
    // gives, and a missing active flag counts as false.
    const std::vector<Step> steps{
        {"quick-key start",
         "setKeyRecording",
         {{"owner", "quickKey"}, {"active", true}},
         true,
         quickKey},
        {"the pencil editor's stop leaves it",
         "setPencilKeyRecording",
         {{"active", false}},
         true,
         quickKey},
        {"an unknown owner is ignored",
         "setKeyRecording",
         {{"owner", "other"}, {"active", false}},
         true,
         quickKey},
        {"its own stop ends it",
         "setKeyRecording",
         {{"owner", "quickKey"}, {"active", false}},
         true,
         std::nullopt},
        {"pencil start by the old name", "recordPencilKey", {{"active", true}}, true, pencil},
        {"owner is read only by setKeyRecording",
         "setPencilKeyRecording",
         {{"owner", "quickKey"}, {"active", false}},
         true,
         std::nullopt},
        {"a start while another window has the focus",
         "setKeyRecording",
         {{"owner", "pencil"}, {"active", true}},
         false,
         std::nullopt},
        {"active absent stops", "setKeyRecording", {{"owner", "quickKey"}}, true, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Set before the post, because a start is accepted only while the view's window has the
        // focus.
        view->keyWindow = step.keyWindow;
        post(body(step.action, step.payload));
        EXPECT_EQ(view->owner, step.after);
    }
    // A page that reloads ends any recording and learns the window metrics again.
    view->owner = pencil;
    post(R"({"action":"ready"})");
    post(R"({"action":"ready"})");
    EXPECT_EQ(view->owner, std::nullopt);
    // Both entries are true: each ready message forces the metrics out again, even though nothing
    // has changed since the first.
    EXPECT_EQ(view->metrics, (std::vector<bool>{true, true}));
    EXPECT_EQ(view->count("stateSnapshot"), 2u);
}

TEST_F(ActionsTest, DragExclusionsKeepTheRectanglesThatParse) {
    post(body("syncDragExclusions", {{"rects",
                                      {{{"x", 1}, {"y", 2}, {"w", 10}, {"width", 20}, {"h", 5}},
                                       {{"x", 1}, {"y", 2}, {"w", "10"}, {"width", 20}, {"h", 5}},
                                       {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 0}},
                                       {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}},
                                       {{"y", 2}, {"width", 3}, {"height", 4}}}},
                                     {"sidebarNavBottomY", 80.5},
                                     {"sidebarWidth", "wide"},
                                     {"isSidebarVisible", false}}));
    // The short key w wins over width, so the first rectangle is 10 wide and not 20. The second is
    // dropped because its w is text; the valid width beside it is no substitute. The third has no
    // height and the last no x, which leaves the first and the fourth.
    EXPECT_EQ(view->rects, (std::vector<core::DisplayRect>{{1, 2, 10, 5}, {1, 2, 3, 4}}));
    EXPECT_EQ(view->navBottomY, 80.5);
    // The text "wide" is not a number, so the setter is never called, while the bottom edge and
    // the visibility in the same message are applied.
    EXPECT_FALSE(view->sidebarWidth);
    EXPECT_EQ(view->sidebarVisible, false);
    // A list that is not one of objects leaves the rectangles; an empty one clears them.
    post(body("setDragExclusions", {{"rects", {1, 2}}}));
    // Still the two rectangles from the first message: a list of plain numbers is refused as a
    // whole and does not count as empty.
    EXPECT_EQ(view->rects.size(), 2u);
    post(body("setDragExclusions", {{"rects", Json::array()}}));
    EXPECT_TRUE(view->rects.empty());
}

TEST_F(ActionsTest, SmallActionsReachTheirTargetsOnlyWithTheirRequiredKeys) {
    post(body("openSystemSettings", {{"target", "screenRecording"}}));
    post(body("openSystemSettings", {{"target", "screen Recording"}}));
    post(body("openSystemSettings", {{"target", "Displays"}}));
    post(body("openSystemSettings", {{"target", "accessibility"}}));
    post(body("openSystemSettings", {}));
    // Two of the five messages get through. Targets are matched exactly, so the one with a space,
    // the one with a capital and the one without a target open nothing.
    EXPECT_EQ(opened, (std::vector<SystemSettingsTarget>{SystemSettingsTarget::screenRecording,
                                                         SystemSettingsTarget::accessibility}));

    post(body("setAutoCheckUpdates", {{"enabled", "true"}}));
    post(body("setAutoCheckUpdates", {{"enabled", true}}));
    // One entry shows that the text "true" never reached the checker, not even as false.
    EXPECT_EQ(updates.automaticChecks, std::vector<bool>{true});
    post(body("installUpdate", {}));
    // With no update pending, installUpdate does nothing. Once one is pending it starts a check,
    // and checkForUpdates adds another, which makes the two expected below.
    EXPECT_EQ(updates.checks, 0);
    updates.pending = true;
    post(body("installUpdate", {}));
    post(body("checkForUpdates", {}));
    EXPECT_EQ(updates.checks, 2);

    // Neither start nor stop applies without a ready iPad or a running session.
    post(body("startSession", {}));
    post(body("stopSession", {}));
    EXPECT_EQ(coordinator->sessionPhase.get(), session::SessionPhase::noIPad);
    // A stop that went through without a session would be visible in this note, even with the
    // phase unchanged.
    EXPECT_NE(coordinator->statusNote.get(), "Stopped");

    coordinator->sessionIssue.set(session::SessionIssue::decodeTimedOut());
    post(body("dismissSessionIssue", {{"code", "session_timeout"}}));
    // The code alone does not dismiss the issue; the detail must match as well, so a late click
    // cannot remove a different issue with the same code.
    EXPECT_TRUE(coordinator->sessionIssue.get());
    post(body("dismissSessionIssue", {{"code", "session_timeout"},
                                      {"detail", session::SessionIssue::decodeTimedOut().detail}}));
    EXPECT_FALSE(coordinator->sessionIssue.get());

    // In extend mode there is no mirror to reset.
    coordinator->updateSettings(
        [](HostSettings& s) { s.displayMode = protocol::DisplayMode::extend; }, false, false,
        false);
    coordinator->activeMirrorViewport.set({0.25, 0.25, 0.5, 0.5});
    view->scripts.clear();
    post(body("resetMoveAndZoom", {}));
    post(body("noSuchAction", {{"displayMode", "extend"}}));
    EXPECT_EQ(coordinator->desiredViewport(), (core::DisplayRect{0, 0, 1, 1}));
}

TEST_F(ActionsTest, RunningAppsAndThePickerAnswerWithTheRequestID) {
    // Of the six entries only the two Paint ones are listed. Panel has its flag off, two lack a
    // name or an id, and one has the hostApplicationID given to the bridge in the rig. Repeated
    // entries are passed on as they are.
    runningApps.applications = {
        {"Paint", "org.example.Paint", true},
        {"Panel", "org.example.Panel", false},
        {"", "org.example.Nameless", true},
        {"No id", "", true},
        {"Slatewick Nova", "com.tallowfen.slatewicknova", true},
        {"Paint", "org.example.Paint", true},
    };
    post(body("runningApps", {}));
    // Without a request id the page could not match an answer to its question, so none is sent.
    EXPECT_TRUE(view->scripts.empty());
    post(body("runningApps", {{"id", "r1"}}));
    const Json paint = {{"name", "Paint"}, {"macBundle", "org.example.Paint"}};
    EXPECT_EQ(view->events().back().payload,
              (Json{{"id", "r1"}, {"apps", Json::array({paint, paint})}}));

    view->scripts.clear();
    post(body("pickApp", {{"id", "p1"}}));
    // No choice at all gives no answer for p1, whereas the empty choice for p2 is answered with
    // the id alone.
    picker.finish(std::nullopt);
    post(body("pickApp", {{"id", "p2"}}));
    picker.finish(platform::ApplicationPicker::Choice{"", ""});
    post(body("pickApp", {{"id", "p3"}}));
    picker.finish(platform::ApplicationPicker::Choice{"Paint", "org.example.Paint"});
    // When the picker cannot be shown, p4 gets neither an answer nor a call to present, so the
    // count below stays at 3.
    picker.canPresent = false;
    post(body("pickApp", {{"id", "p4"}}));
    const auto events = view->events();
    // Stops the test before the indexing below if the number of answers is wrong.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, (Json{{"id", "p2"}}));
    EXPECT_EQ(events[1].payload,
              (Json{{"id", "p3"}, {"name", "Paint"}, {"macBundle", "org.example.Paint"}}));
    EXPECT_EQ(picker.presentCount, 3);
}

} // namespace
} // namespace slatewick::shell
