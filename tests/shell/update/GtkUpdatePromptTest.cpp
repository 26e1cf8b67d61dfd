#include "platform/update/gtk/GtkUpdatePrompt.hpp"

#include "shell/update/LinuxUpdaterFactory.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// GTK's font set-up starts a fontconfig thread in libraries built without the race detector, so
// it cannot see their locks; our code takes no part in it.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\ncalled_from_lib:libfontconfig.so.1\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// GTK, pango and fontconfig keep caches for the life of the process. Full stacks are needed
// so that these are told apart from a leak that passes through our code.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so.1\nleak:libpango-1.0.so.0\nleak:libpangoft2-1.0.so.0\n";
}
#endif

namespace slatewick::platform::update {
namespace {

TEST(GtkUpdatePromptTest, AsksBeforeInstallingAndAnswersOnce) {
    testsupport::XvfbServer server;
    ::setenv("DISPLAY", server.display().c_str(), 1);
    // No accessibility bus in a test run.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(GtkUpdatePrompt::initialiseToolkit());

    std::vector<UpdateChoice> answers;
    auto record = [&answers](UpdateChoice choice) {
        answers.push_back(choice);
    };
    UpdateRelease release;
    release.displayVersion = "1.3.0";
    {
        const auto prompt = shell::update::makeUpdatePrompt();
        prompt->ask(release, record);
        EXPECT_EQ(prompt->shownText(), "Slatewick Nova 1.3.0 is available. Install it now?"
                                       "|Skip This Version|Later|Install and Relaunch");
        EXPECT_TRUE(prompt->click(UpdateChoice::install));
        EXPECT_FALSE(prompt->isShowing());
        EXPECT_FALSE(prompt->click(UpdateChoice::install)) << "the dialog is gone";

        prompt->ask(release, record);
        prompt->ask(release, record);
        EXPECT_TRUE(prompt->click(UpdateChoice::skip));
        EXPECT_EQ(answers,
                  (std::vector{UpdateChoice::install, UpdateChoice::dismiss, UpdateChoice::skip}));

        prompt->ask(release, record);
    }
    EXPECT_EQ(answers.size(), 3u) << "a prompt that goes away answers nothing";
}

} // namespace
} // namespace slatewick::platform::update
