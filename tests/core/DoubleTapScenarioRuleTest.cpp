#include "core/DoubleTapScenarioRule.hpp"
#include "core/KnownBrowsers.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace slatewick::core {
namespace {

using protocol::json::JsonDecodeError;
using protocol::json::JsonValue;
using protocol::json::parseJson;
using protocol::json::serializeJson;

FrontmostAppContext context(std::string bundle, std::optional<std::string> title = std::nullopt) {
    return FrontmostAppContext{std::move(bundle), "App", std::move(title)};
}

TEST(DoubleTapScenarioRuleTest, IsBrowserComparesKnownPrefixesIgnoringCase) {
    const struct {
        const char* bundle;
        bool browser;
    } cases[] = {
        {"COM.APPLE.SAFARI", true},
        {"com.google.Chrome.canary", true},
        {"app.zen-browser.zen", true},
        {"Org.Mozilla.Nightly.x", true},
        {"com.apple.Saf", false},
        {"", false},
        {" com.apple.Safari", false},
        {"com.example.browser", false},
        // Linux: desktop-file ids, window classes and Flatpak ids.
        {"firefox", true},
        {"firefox-esr", true},
        {"chromium", true},
        {"chromium-browser", true},
        {"google-chrome", true},
        {"brave-browser", true},
        {"org.mozilla.firefox", true},
        {"org.chromium.Chromium", true},
        {"com.google.Chrome", true},
        {"com.brave.Browser", true},
        {"org.kde.krita", false},
        {"org.gimp.GIMP", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBrowser(c.bundle), c.browser) << c.bundle;
        EXPECT_EQ(context(c.bundle).isBrowser(), c.browser) << c.bundle;
    }
    EXPECT_EQ(knownBrowserBundleIDPrefixes().size(), 26u);
    EXPECT_EQ(knownBrowserBundleIDPrefixes().front(), "com.google.Chrome");
}

TEST(DoubleTapScenarioRuleTest, MatchersApplyToTheirContexts) {
    using M = DoubleTapScenarioMatcher;
    const struct {
        const char* name;
        M matcher;
        FrontmostAppContext context;
        bool matches;
    } cases[] = {
        {"trimmed lower-cased prefix", M::nativeApp({" Com.Apple.Pre "}),
         context("com.apple.Preview"), true},
        {"prefix not at start", M::nativeApp({"apple"}), context("com.apple.Preview"), false},
        {"second prefix", M::nativeApp({"x", "COM.APPLE"}), context("com.apple.Preview"), true},
        {"empty prefix", M::nativeApp({""}), context("com.apple.Preview"), false},
        {"blank prefix", M::nativeApp({" \t\n"}), context("com.apple.Preview"), false},
        {"no prefixes", M::nativeApp({}), context("com.apple.Preview"), false},
        {"empty bundle", M::nativeApp({"com"}), context(""), false},
        {"keyword in browser title", M::browserWebApp({"Board"}),
         context("com.google.Chrome", "My Whiteboard"), true},
        {"keyword trimmed", M::browserWebApp({"  figma\n"}),
         context("com.apple.Safari", "Design \u2013 Figma"), true},
        {"not a browser", M::browserWebApp({"Board"}),
         context("com.apple.Preview", "My Whiteboard"), false},
        {"no title", M::browserWebApp({"Board"}), context("com.google.Chrome"), false},
        {"empty title", M::browserWebApp({"Board"}), context("com.google.Chrome", ""), false},
        {"keyword trimmed of newline", M::browserWebApp({" board\n"}),
         context("com.google.Chrome", "whiteboard"), true},
        {"blank keyword", M::browserWebApp({" "}), context("com.google.Chrome", "anything"), false},
        {"canonical title", M::browserWebApp({"caf\u00E9"}),
         context("org.mozilla.firefox", "CAFE\u0301 menu"), true},
        {"any app", M::anyApp(), context(""), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.matcher.matches(c.context), c.matches) << c.name;
    }
}

TEST(DoubleTapScenarioRuleTest, MatcherAndBehaviorUnionsKeepTheirKeyRules) {
    const auto matcher = [](const char* text) {
        return DoubleTapScenarioMatcher::fromJson(JsonValue(parseJson(text)));
    };
    EXPECT_EQ(matcher(R"({"anyApp":{},"unknown":1})"), DoubleTapScenarioMatcher::anyApp());
    EXPECT_EQ(matcher(R"({"nativeApp":{"bundleIDPrefixes":["a","b"]}})"),
              DoubleTapScenarioMatcher::nativeApp({"a", "b"}));
    for (const auto* text :
         {R"({"nativeApp":{"bundleIDPrefixes":[]},"anyApp":{}})", R"({"unknown":{}})"}) {
        try {
            matcher(text);
            ADD_FAILURE() << text;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        }
    }
    EXPECT_THROW(matcher(R"({"browserWebApp":{}})"), JsonDecodeError);
    EXPECT_THROW(matcher(R"({"browserWebApp":{"titleKeywords":"x"}})"), JsonDecodeError);
    EXPECT_NE(DoubleTapScenarioMatcher::nativeApp({"a"}),
              DoubleTapScenarioMatcher::browserWebApp({"a"}));

    const auto behavior = [](const char* text) {
        return DoubleTapBehavior::fromJson(JsonValue(parseJson(text)));
    };
    EXPECT_EQ(behavior(R"({"disabled":{}})"), DoubleTapBehavior::disabled());
    EXPECT_THROW(behavior(R"({"singleAction":{"key":{"keyCode":1,"modifiers":0},"label":"x"}})"),
                 JsonDecodeError);
    EXPECT_THROW(behavior(R"({"disabled":{},"singleAction":{}})"), JsonDecodeError);
}

TEST(DoubleTapScenarioRuleTest, RulesRoundTripAndNeedEveryKey) {
    const DoubleTapKeySpec brush{11, ModifierMask(), "B"};
    const DoubleTapKeySpec eraser{14, ModifierMask::shift(), "\u21E7E"};
    const std::vector<DoubleTapScenarioRule> rules{
        DoubleTapScenarioRule(std::string(DoubleTapScenarioRule::builtInGeneralID), "General",
                              DoubleTapScenarioMatcher::anyApp(),
                              DoubleTapBehavior::singleKeyToggle(eraser, "Eraser"), true, true),
        DoubleTapScenarioRule(
            "user.1", "Whiteboards", DoubleTapScenarioMatcher::browserWebApp({"board"}),
            DoubleTapBehavior::dualKeySwap(brush, eraser, "Brush", "Eraser"), false, false),
        DoubleTapScenarioRule("user.2", "Preview",
                              DoubleTapScenarioMatcher::nativeApp({"com.apple"}),
                              DoubleTapBehavior::singleAction(brush, "Pen"), false, true),
    };
    const auto text = serializeJson(DoubleTapScenarioRule::listToJson(rules));
    EXPECT_EQ(parseJson(text)[0],
              parseJson(R"({"id":"builtin.general","name":"General","matcher":{"anyApp":{}},)"
                        R"("behavior":{"singleKeyToggle":{"key":{"keyCode":14,"modifiers":2,)"
                        R"("displayLabel":"\u21e7E"},"label":"Eraser"}},"isBuiltIn":true,)"
                        R"("isEnabled":true})"));
    EXPECT_EQ(DoubleTapScenarioRule::listFromJson(JsonValue(parseJson(text))), rules);

    auto changed = rules[1];
    changed.isEnabled = true;
    EXPECT_NE(changed, rules[1]);
    EXPECT_EQ(std::unordered_set<DoubleTapScenarioRule>(rules.begin(), rules.end()).size(), 3u);

    for (const auto* key : {"id", "name", "matcher", "behavior", "isBuiltIn", "isEnabled"}) {
        auto document = parseJson(text)[0];
        document.erase(key);
        EXPECT_THROW(DoubleTapScenarioRule::fromJson(JsonValue(document)), JsonDecodeError) << key;
    }
}

TEST(DoubleTapScenarioRuleTest, ContextTitleIsOptional) {
    EXPECT_EQ(serializeJson(context("com.a").toJson()), R"({"appName":"App","bundleID":"com.a"})");
    const auto decoded = FrontmostAppContext::fromJson(
        JsonValue(parseJson(R"({"bundleID":"b","appName":"A","windowTitle":null})")));
    EXPECT_EQ(decoded.windowTitle, std::nullopt);
    const auto titled = context("com.a", "T");
    EXPECT_EQ(FrontmostAppContext::fromJson(JsonValue(parseJson(serializeJson(titled.toJson())))),
              titled);
    EXPECT_NE(std::hash<FrontmostAppContext>{}(titled),
              std::hash<FrontmostAppContext>{}(context("com.a")));
    EXPECT_THROW(FrontmostAppContext::fromJson(JsonValue(parseJson(R"({"bundleID":"b"})"))),
                 JsonDecodeError);
}

} // namespace
} // namespace slatewick::core
