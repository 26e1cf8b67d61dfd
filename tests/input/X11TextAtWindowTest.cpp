// Text and keys from the keyboard injector over the real XTest poster, checked where a user sees
// them: in a GTK window's text view and in a terminal (a second toolkit) on Xvfb with openbox.

#include "input/KeyboardEventInjector.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/events/x11/XTestPointerPoster.hpp"
#include "platform/events/x11/XcbXkb.hpp"
#include "platform/fake/LogCapture.hpp"
#include "support/OpenboxProcess.hpp"
#include "support/TextClient.hpp"
#include "support/XvfbServer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace slatewick::input {
namespace {

using namespace std::chrono_literals;
using core::ModifierMask;
using testsupport::TextClient;

// About 1,000 characters: ASCII, accented letters (more kinds than the server has spare keys,
// so spare keys are reused), the euro sign, CJK, an emoji, line feeds, CR LF and tabs.
std::string mixedText() {
    const std::vector<std::string> pieces{
        "The quick brown fox jumps over the lazy dog 0123456789 !@#$%^&*()_+-=[]{};':\",./<>?`~|\\",
        "\t",
        "caf\xC3\xA9 na\xC3\xAFve d\xC3\xA9j\xC3\xA0 vu, \xC3\xBC"
        "ber Stra\xC3\x9F"
        "e, "
        "\xC3\xB1"
        "and\xC3\xBA, gar\xC3\xA7on, \xC3\xA5\xC3\xB8\xC3\xA6 \xC5\x93\xC5\x82\xC4\x8D"
        "\xC5\xA1\xC5\xBE\xC4\x9F \xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C",
        "\n",
        "Price: 5 \xE2\x82\xAC, \xE6\xBC\xA2\xE5\xAD\x97\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 "
        "\xF0\x9F\x98\x80 ok",
        "\r\n"};
    std::string text;
    while (text.size() < 1300) {
        for (const auto& piece : pieces) {
            text += piece;
        }
    }
    return text;
}

// What a text view holds after the text is typed: CR LF is one line break.
std::string asTyped(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
        text.replace(at, 2, "\n");
    }
    return text;
}

std::size_t characterCount(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

class X11TextAtWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = std::make_unique<TextClient>(TextClient::Options{server_.display(), {}, {}});
        ASSERT_TRUE(client_->waitUntilReady()) << client_->transcript();
        x_ = std::make_shared<const platform::events::x11::XConnection>(server_.display());
        poster_ = std::make_unique<platform::events::x11::XTestKeyPoster>(x_);
        keyboard_ = std::make_unique<KeyboardEventInjector>(*poster_);
    }

    void type(const std::string& text) {
        keyboard_->typeText(text, [] { return true; });
    }

    // The key presses the window saw since the last call: "name state" each.
    std::vector<std::string> keyPresses() {
        std::vector<std::string> out;
        const auto& lines = client_->lines();
        for (; seen_ < lines.size(); ++seen_) {
            std::istringstream words(lines[seen_]);
            std::string kind, name, keyval, state;
            words >> kind >> name >> keyval >> state;
            if (kind == "key-press") {
                out.push_back(name + " " + state);
            }
        }
        return out;
    }

    // Runs a program to its end; a failure to start or a non-zero exit fails the test.
    static void runTool(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        int status = 0;
        ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0)
            << args[0];
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0];
    }

    // Makes the keyboard's group the given one, as a layout switch does.
    void lockGroup(std::uint8_t group) {
        xcb_connection_t* c = xcb_connect(server_.display().c_str(), nullptr);
        xcb_xkb_use_extension_reply_t* use =
            xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr);
        ASSERT_TRUE(use != nullptr && use->supported);
        std::free(use);
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }

    testsupport::XvfbServer server_;
    testsupport::OpenboxProcess openbox_{server_.display()};
    std::unique_ptr<TextClient> client_;
    std::shared_ptr<const platform::events::x11::XConnection> x_;
    std::unique_ptr<platform::events::x11::XTestKeyPoster> poster_;
    std::unique_ptr<KeyboardEventInjector> keyboard_;
    std::size_t seen_ = 0;
};

TEST_F(X11TextAtWindowTest, MixedTextArrivesExactlyAndInOrder) {
    const std::string text = mixedText();
    ASSERT_GE(characterCount(text), 1000u);
    type(text);
    const std::string expected = asTyped(text);
    EXPECT_EQ(client_->waitForText(expected, 30s), expected);
    EXPECT_EQ(poster_->untypedCount(), 0u);
    // Every key the window saw had a symbol.
    for (const auto& line : client_->lines()) {
        EXPECT_EQ(line.rfind("key-press - ", 0), std::string::npos) << line;
    }

    // A second text reuses what the first borrowed, and no spare key is emptied under it.
    ASSERT_TRUE(client_->clear());
    type("\xE2\x82\xAC\xC3\xA9\xE6\xBC\xA2 again");
    EXPECT_EQ(client_->waitForText("\xE2\x82\xAC\xC3\xA9\xE6\xBC\xA2 again", 10s),
              "\xE2\x82\xAC\xC3\xA9\xE6\xBC\xA2 again");
}

TEST_F(X11TextAtWindowTest, HeldModifiersLeaveTextAloneAndAreHeldAgainAfter) {
    keyPresses();
    // Command (Control here) held from the iPad: Control+A would select all, Control+B ...
    keyboard_->handleShortcutCommand(0xFFFF, ModifierMask::command(), 1);
    keyboard_->handleShortcutCommand(0xFFFF, ModifierMask::shift(), 1);
    type("ab\xC3\xA9");
    ASSERT_EQ(client_->waitForText("ab\xC3\xA9", 10s), "ab\xC3\xA9");
    // The held modifiers come back down once the text is typed; the next chord has them.
    keyboard_->handleShortcutCommand(0xFFFF, ModifierMask::shift(), 2);
    keyboard_->handleShortcutCommand(0xFFFF, ModifierMask::command(), 2);
    ASSERT_TRUE(client_->waitForMatch(
        [](const std::string& line) { return line.rfind("key-release Control_L", 0) == 0; }, 5s));
    const auto presses = keyPresses();
    std::vector<std::string> names;
    for (const auto& p : presses) {
        // A modifier held long on a loaded machine may repeat: one press is one hold here.
        const auto name = p.substr(0, p.find(' '));
        if (names.empty() || names.back() != name) {
            names.push_back(name);
        }
    }
    // Control and Shift go down, come up for the text, and go down again after it. Between the
    // text's slices (a slower machine types it in more than one) they go down again too.
    const std::vector<std::string> modifiers{"Control_L", "Shift_L"};
    std::vector<std::string> characters;
    for (const auto& name : names) {
        if (name != "Control_L" && name != "Shift_L") {
            characters.push_back(name);
        }
    }
    EXPECT_EQ(characters, (std::vector<std::string>{"a", "b", "eacute"})) << client_->transcript();
    ASSERT_GE(names.size(), 7u) << client_->transcript();
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 2), modifiers)
        << client_->transcript();
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()), modifiers)
        << client_->transcript();
    for (const auto& p : presses) {
        if (p.rfind("a ", 0) == 0 || p.rfind("b ", 0) == 0 || p.rfind("eacute ", 0) == 0) {
            const int state = std::stoi(p.substr(p.find(' ') + 1));
            EXPECT_EQ(state & (1 | 4), 0) << p; // neither Shift nor Control
        }
    }
}

TEST_F(X11TextAtWindowTest, CharactersNoKeyCanTypeAreReportedNotDropped) {
    platform::LogCapture log;
    // Control characters (other than line breaks, tab and backspace) stand for no key; the
    // rest goes.
    type("a\x01"
         "b\xC2\x85"
         "c");
    EXPECT_EQ(client_->waitForText("abc", 10s), "abc");
    EXPECT_EQ(poster_->untypedCount(), 2u);
    // One line a stretch of typing: a slower machine types the text in more than one slice,
    // each reporting its own.
    const bool oneStretch =
        log.count("Could not type 2 characters") == 1 && log.count("U+0001, U+0085") == 1;
    const bool twoStretches = log.count("Could not type 1 character:") == 2 &&
                              log.count("U+0001") == 1 && log.count("U+0085") == 1;
    EXPECT_TRUE(oneStretch || twoStretches) << fmt::format("{}", fmt::join(log.messages(), "\n"));
}

// A layout switched to while the host runs, and its second group made active: characters it
// has (level three through AltGr) use its keys, dead keys are never pressed, and switching back
// follows too.
TEST_F(X11TextAtWindowTest, FollowsTheLayoutAndItsActiveGroup) {
    runTool({"setxkbmap", "-display", server_.display(), "-layout", "us,de"});
    lockGroup(1);
    // Let the poster and the client hear of the new map and group.
    std::this_thread::sleep_for(300ms);
    const std::string german = "zy\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC@";
    type(german);
    ASSERT_EQ(client_->waitForText(german, 10s), german) << client_->transcript();
    // All of it is on the German keys, the euro sign and @ at the third level.
    EXPECT_EQ(poster_->borrowedKeyCount(), 0u);
    // ^ and ' are dead keys there: they are lent a spare key instead and compose nothing.
    type("^a\xC2\xB4"
         "e");
    ASSERT_EQ(client_->waitForText(german + "^a\xC2\xB4"
                                            "e",
                                   10s),
              german + "^a\xC2\xB4"
                       "e");
    EXPECT_GE(poster_->borrowedKeyCount(), 1u);

    lockGroup(0);
    std::this_thread::sleep_for(300ms);
    type("zy");
    const std::string all = german + "^a\xC2\xB4"
                                     "ezy";
    EXPECT_EQ(client_->waitForText(all, 10s), all);
}

// A terminal is another toolkit that reads the keyboard map its own way: it hears the same
// text. The reader in it echoes nothing and saves what the terminal sends it.
TEST_F(X11TextAtWindowTest, TerminalReceivesTheSameText) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("slatewick-tty-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto out = folder / "received";
    const auto ready = folder / "ready";
    const std::string script = std::string(SLATEWICK_SOURCE_DIR) + "/tests/support/tty-reader.py";
    std::vector<std::string> args{"xterm", "-display",     server_.display(),
                                  "-u8",   "-e",           "/usr/bin/python3",
                                  script,  ready.string(), out.string()};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t terminal = -1;
    ASSERT_EQ(posix_spawnp(&terminal, "xterm", nullptr, nullptr, argv.data(), envp.data()), 0)
        << "xterm did not start (is the xterm package installed?)";
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    const bool started = std::filesystem::exists(ready);
    std::string received;
    if (started) {
        // The terminal has the focus now (openbox gives it to a new window).
        std::this_thread::sleep_for(300ms);
        type("h\xC3\xA9llo\tw\xC3\xB6rld \xE2\x82\xAC\xE6\xBC\xA2\xF0\x9F\x98\x80\nEND.");
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        std::ifstream in(out, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    }
    ::kill(terminal, SIGTERM);
    ::waitpid(terminal, nullptr, 0);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(started) << "the terminal's reader never started";
    // A terminal sends Return as a carriage return.
    EXPECT_EQ(received,
              "h\xC3\xA9llo\tw\xC3\xB6rld \xE2\x82\xAC\xE6\xBC\xA2\xF0\x9F\x98\x80\rEND.");
}

// A point between pixels lands on the pixel that contains it, as a fullscreen window sees it.
TEST(X11PointAtWindowTest, XTestMovesToThePixelThatHoldsThePoint) {
    testsupport::XvfbServer server;
    testsupport::OpenboxProcess openbox(server.display());
    TextClient client(TextClient::Options{server.display(), 0L, {}});
    ASSERT_TRUE(client.waitForLine("fullscreen", 15s)) << client.transcript();
    auto x = std::make_shared<const platform::events::x11::XConnection>(server.display());
    platform::events::x11::XTestPointerPoster poster(x);
    // The first move may only bring the pointer into the window.
    poster.warp(5, 5);
    client.waitForLine("motion", 1s);
    struct Case {
        double x, y;
        const char* seen;
    };
    for (const Case c :
         {Case{1000.7, 20.2, "motion 1000 20"}, Case{10.0, 10.999, "motion 10 10"},
          Case{639.5, 400.5, "motion 639 400"}, Case{1279.9, 799.9, "motion 1279 799"}}) {
        poster.warp(c.x, c.y);
        const auto line = client.waitForLine("motion", 5s);
        ASSERT_TRUE(line) << client.transcript();
        const std::string seen = std::string(c.seen) + " ";
        EXPECT_EQ(line->substr(0, seen.size()), seen) << c.x << " " << c.y;
    }
}

} // namespace
} // namespace slatewick::input
