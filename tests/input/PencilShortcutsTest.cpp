#include "input/PencilShortcuts.hpp"
#include "input/PencilCatalog.hpp"
#include "input/ScenarioLabel.hpp"
#include "platform/fake/LogCapture.hpp"
#include "protocol/json/JsonDecodeError.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace slatewick::input {
namespace {

using core::ModifierMask;
using protocol::json::JsonValue;
using Preset = PencilBinding::Preset;

PencilScenario scenario(std::string id, std::string name = "Scenario") {
    PencilScenario s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.kind = PencilScenario::Kind::app;
    s.patterns = {"org.example.app"};
    return s;
}

PencilShortcuts validShortcuts() {
    PencilShortcuts shortcuts;
    shortcuts.version = 1;
    shortcuts.squeeze = PencilBinding::builtin(Preset::toggleSidebar);
    shortcuts.doubleTap = PencilBinding::builtin(Preset::toggleEraserBrush);
    shortcuts.scenarios = {scenario("a")};
    return shortcuts;
}

PencilShortcuts decode(const std::string& text) {
    const auto document = protocol::json::parseJson(text);
    return PencilShortcuts::fromJson(JsonValue(document));
}

TEST(PencilShortcutsTest, ValidityTable) {
    const PencilChord b{11, ModifierMask()};
    const PencilChord e{14, ModifierMask::command()};
    struct Case {
        const char* name;
        std::function<void(PencilShortcuts&)> change;
        bool valid;
    };
    const std::vector<Case> cases{
        {"unchanged", [](PencilShortcuts&) {}, true},
        {"version 2", [](PencilShortcuts& s) { s.version = 2; }, false},
        {"version 0", [](PencilShortcuts& s) { s.version = 0; }, false},
        {"key binding", [&](PencilShortcuts& s) { s.squeeze = PencilBinding::key(e); }, true},
        {"alternate binding",
         [&](PencilShortcuts& s) { s.doubleTap = PencilBinding::alternate(b, e); }, true},
        {"key binding with an action",
         [&](PencilShortcuts& s) {
             s.squeeze = PencilBinding::key(e);
             s.squeeze.action = Preset::undo;
         },
         false},
        {"key binding with two chords",
         [&](PencilShortcuts& s) {
             s.squeeze = PencilBinding{PencilBinding::Kind::key, std::nullopt,
                                       std::vector<PencilChord>{b, e}};
         },
         false},
        {"alternate binding with one chord",
         [&](PencilShortcuts& s) {
             s.squeeze = PencilBinding{PencilBinding::Kind::alternate, std::nullopt,
                                       std::vector<PencilChord>{b}};
         },
         false},
        {"builtin with empty keys",
         [](PencilShortcuts& s) { s.squeeze.keys = std::vector<PencilChord>{}; }, false},
        {"builtin without action", [](PencilShortcuts& s) { s.squeeze.action.reset(); }, false},
        {"key code 127",
         [](PencilShortcuts& s) {
             s.squeeze = PencilBinding::key({127, ModifierMask()});
         },
         true},
        {"key code 128",
         [](PencilShortcuts& s) {
             s.squeeze = PencilBinding::key({128, ModifierMask()});
         },
         false},
        {"all four modifiers",
         [](PencilShortcuts& s) {
             s.squeeze = PencilBinding::key({1, ModifierMask(15)});
         },
         true},
        {"space modifier",
         [](PencilShortcuts& s) {
             s.squeeze = PencilBinding::key({1, ModifierMask::space()});
         },
         false},
        {"unknown modifier bit",
         [](PencilShortcuts& s) {
             s.squeeze = PencilBinding::key({1, ModifierMask(64)});
         },
         false},
        {"duplicate scenario id",
         [](PencilShortcuts& s) { s.scenarios.push_back(scenario("a", "Other")); }, false},
        {"scenario name with trailing space",
         [](PencilShortcuts& s) { s.scenarios[0].name = "Krita "; }, false},
        {"scenario id of 256 characters",
         [](PencilShortcuts& s) { s.scenarios[0].id = std::string(256, 'x'); }, true},
        {"scenario id of 257 characters",
         [](PencilShortcuts& s) { s.scenarios[0].id = std::string(257, 'x'); }, false},
        {"scenario without patterns", [](PencilShortcuts& s) { s.scenarios[0].patterns.clear(); },
         false},
        {"scenario with an empty pattern",
         [](PencilShortcuts& s) { s.scenarios[0].patterns.push_back(""); }, false},
        {"scenario with an invalid override",
         [](PencilShortcuts& s) {
             s.scenarios[0].doubleTap = PencilBinding::key({200, ModifierMask()});
         },
         false},
        {"disabled web scenario with winExe",
         [](PencilShortcuts& s) {
             s.scenarios[0].kind = PencilScenario::Kind::web;
             s.scenarios[0].enabled = false;
             s.scenarios[0].winExe = std::vector<std::string>{};
         },
         true},
    };
    const PencilCatalog empty;
    for (const auto& c : cases) {
        auto shortcuts = validShortcuts();
        c.change(shortcuts);
        EXPECT_EQ(isValidShortcuts(shortcuts, empty), c.valid) << c.name;
    }
}

TEST(PencilShortcutsTest, LabelRules) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases{
        {"Krita", true},
        {"", false},
        {" lead", false},
        {"trail\n", false},
        {"in side", true},
        {"tab\there", false},
        {"zero\u200bwidth", false}, // a format character
        {"caf\u00e9", true},
        {"\xff\xfe", false},
        // 256 flags of two code points each are 256 user-perceived characters.
        {[] {
             std::string flags;
             for (int i = 0; i < 256; ++i) {
                 flags += "\U0001F1EB\U0001F1F7";
             }
             return flags;
         }(),
         true},
        {std::string(256, 'a') + "\u00a0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidScenarioLabel(c.text), c.valid) << c.text;
    }
}

TEST(PencilShortcutsTest, MissingDefaultsAreAppendedInCatalogOrder) {
    PencilCatalog catalog;
    catalog.defaults = {scenario("a"), scenario("b"), scenario("c")};
    auto shortcuts = validShortcuts();
    shortcuts.scenarios = {scenario("x"), scenario("b")};
    EXPECT_FALSE(isValidShortcuts(shortcuts, catalog));

    const auto completed = addingMissingDefaults(shortcuts, catalog);
    ASSERT_EQ(completed.scenarios.size(), 4u);
    EXPECT_EQ(completed.scenarios[0].id, "x");
    EXPECT_EQ(completed.scenarios[1].id, "b");
    EXPECT_EQ(completed.scenarios[2].id, "a");
    EXPECT_EQ(completed.scenarios[3].id, "c");
    EXPECT_EQ(completed.squeeze, shortcuts.squeeze);
    EXPECT_TRUE(isValidShortcuts(completed, catalog));

    EXPECT_EQ(addingMissingDefaults(shortcuts, PencilCatalog{}), shortcuts);
}

TEST(PencilShortcutsTest, JsonRoundTripKeepsOptionalsAbsent) {
    auto shortcuts = validShortcuts();
    shortcuts.doubleTap = PencilBinding::alternate({14, ModifierMask()}, {11, ModifierMask(3)});
    auto web = scenario("w");
    web.kind = PencilScenario::Kind::web;
    web.winExe = std::vector<std::string>{"paint.exe"};
    web.legacyPrefix = false;
    web.squeeze = PencilBinding::builtin(Preset::disabled);
    shortcuts.scenarios.push_back(web);

    const auto json = shortcuts.toJson();
    EXPECT_FALSE(json["scenarios"][0].contains("legacyPrefix"));
    EXPECT_FALSE(json["scenarios"][0].contains("winExe"));
    EXPECT_FALSE(json["squeeze"].contains("keys"));
    EXPECT_EQ(json["scenarios"][1]["kind"], "web");
    EXPECT_EQ(json["doubleTap"]["keys"][1]["modifiers"], 3);
    EXPECT_EQ(decode(protocol::json::serializeJson(json)), shortcuts);
}

TEST(PencilShortcutsTest, DecodingRejectsWrongDocuments) {
    const std::string scenarios = R"("scenarios":[])";
    const std::vector<std::string> bad{
        R"({"squeeze":{"type":"builtin","action":"undo"},"doubleTap":{"type":"builtin","action":"undo"},)" +
            scenarios + "}",
        R"({"version":1,"squeeze":{"type":"builtin","action":"Undo"},"doubleTap":{"type":"builtin","action":"undo"},)" +
            scenarios + "}",
        R"({"version":1,"squeeze":{"type":"macro"},"doubleTap":{"type":"builtin","action":"undo"},)" +
            scenarios + "}",
        R"({"version":1.5,"squeeze":{"type":"builtin"},"doubleTap":{"type":"builtin"},)" +
            scenarios + "}",
        R"({"version":1,"squeeze":{"type":"key","keys":[{"keyCode":70000,"modifiers":0}]},"doubleTap":{"type":"builtin"},)" +
            scenarios + "}",
        R"({"version":1,"squeeze":{"type":"builtin"},"doubleTap":{"type":"builtin"},"scenarios":[{"id":"a","name":"A","kind":"desktop","enabled":true,"patterns":[]}]})",
        R"([])",
    };
    for (const auto& text : bad) {
        EXPECT_THROW(decode(text), protocol::json::JsonDecodeError) << text;
    }
    // null optionals read as absent; unknown keys are ignored.
    const auto decoded = decode(
        R"({"version":1,"squeeze":{"type":"builtin","action":"undo","keys":null},"doubleTap":{"type":"builtin","action":null},"scenarios":[],"extra":true})");
    EXPECT_FALSE(decoded.squeeze.keys.has_value());
    EXPECT_FALSE(decoded.doubleTap.action.has_value());
}

class CatalogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "catalogXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path write(const std::string& text) {
        const auto file = folder_ / "pencil-scenarios.json";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    std::filesystem::path folder_;
    platform::Log log_{"com.tallowfen.slatewicknova.mac", "PencilShortcuts"};
};

TEST_F(CatalogFileTest, MissingOrDamagedFileGivesEmptyCatalogAndOneLogLine) {
    for (const std::string& text :
         {std::string("{\"defaults\":[],"), std::string("[1,2]"), std::string(R"({"defaults":[]})"),
          std::string("\x00\x01", 2)}) {
        platform::LogCapture capture;
        EXPECT_EQ(PencilCatalog::loadFile(write(text), log_), PencilCatalog{}) << text;
        EXPECT_EQ(capture.entries().size(), 1u) << text;
    }
    platform::LogCapture capture;
    EXPECT_EQ(PencilCatalog::loadFile(folder_ / "absent.json", log_), PencilCatalog{});
    EXPECT_EQ(capture.entries().size(), 1u);
}

TEST_F(CatalogFileTest, ShippedCatalogDecodesWithValidDistinctDefaults) {
    platform::LogCapture capture;
    const auto catalog = PencilCatalog::loadFile(std::filesystem::path(SLATEWICK_SOURCE_DIR) /
                                                     "resources/DesktopUI/pencil-scenarios.json",
                                                 log_);
    EXPECT_TRUE(capture.entries().empty());
    ASSERT_FALSE(catalog.defaults.empty());
    for (const auto& s : catalog.defaults) {
        EXPECT_TRUE(isValidScenario(s)) << s.id;
    }
    for (const auto& s : catalog.templates) {
        EXPECT_TRUE(isValidScenario(s)) << s.id;
    }
    auto shortcuts = validShortcuts();
    shortcuts.scenarios.clear();
    EXPECT_TRUE(isValidShortcuts(addingMissingDefaults(shortcuts, catalog), catalog));
}

} // namespace
} // namespace slatewick::input
