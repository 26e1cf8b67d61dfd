/*
 * Checks how the program's arguments and its debug variable become an action, a debug flag and an
 * error text, and that the help and version texts name what users need. Parsing takes both inputs
 * as parameters, so the cases are plain table rows and no test changes the real environment.
 */
#include "shell/app/CommandLine.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, ReadsOptionsAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> arguments;
        const char* debugVariable;
        Action action;
        bool debug;
        const char* error;
    };
    // Parsing stops at the first option that decides the action: in "-d -h --bogus" the help wins
    // and the unknown option is never reported. Debug read before that point stays on, even beside
    // an error. A variable that is empty or "0" counts as off, and options accept no "=value".
    const Case cases[] = {
        {{}, nullptr, Action::run, false, ""},
        {{"--debug"}, nullptr, Action::run, true, ""},
        {{"-d"}, nullptr, Action::run, true, ""},
        {{}, "1", Action::run, true, ""},
        {{}, "0", Action::run, false, ""},
        {{}, "", Action::run, false, ""},
        {{"--help"}, nullptr, Action::help, false, ""},
        {{"-d", "-h", "--bogus"}, nullptr, Action::help, true, ""},
        {{"--version"}, nullptr, Action::version, false, ""},
        {{"-V"}, nullptr, Action::version, false, ""},
        {{"--bogus"}, nullptr, Action::error, false, "unknown option '--bogus'"},
        {{"--debug", "file.txt"},
         nullptr,
         Action::error,
         true,
         "unexpected argument 'file.txt' (the program opens no files)"},
        {{"--help=all"}, nullptr, Action::error, false, "unknown option '--help=all'"},
    };
    for (const auto& c : cases) {
        const auto line = CommandLine::parse(c.arguments, c.debugVariable);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.debugLogging, c.debug);
        EXPECT_EQ(line.error, c.error);
    }
}

TEST(CommandLineTest, HelpNamesTheOptionsAndTheEnvironmentItReads) {
    const auto help = CommandLine::helpText("slatewick-host");
    for (const char* word : {"Usage: slatewick-host", "--debug", "--help", "--version",
                             "SLATEWICK_DEBUG", "USBMUXD_SOCKET_ADDRESS", "SLATEWICK_RESOURCE_DIR",
                             "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        // The missing word is printed on failure, because the loop would not show which one it
        // was.
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
    const auto version = CommandLine::versionText();
    EXPECT_TRUE(version.starts_with("Slatewick Nova ")) << version;
    EXPECT_NE(version.find("(build "), std::string::npos) << version;
}

} // namespace
} // namespace slatewick::shell
