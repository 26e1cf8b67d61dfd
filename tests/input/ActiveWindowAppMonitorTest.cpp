#include "input/ActiveWindowAppMonitor.hpp"
#include "platform/activewindow/fake/FakeActiveWindowSource.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using slatewick::input::ActiveWindowAppMonitor;
using slatewick::platform::ActiveWindowSource;
using slatewick::platform::FakeActiveWindowSource;

ActiveWindowSource::Window browserWindow(std::optional<std::string> title) {
    return {4242, "org.mozilla.firefox", "Firefox", "firefox", std::move(title)};
}

TEST(ActiveWindowAppMonitorTest, ABrowserTitleIsTrimmedAndABlankOneIsNone) {
    struct Case {
        std::optional<std::string> raw;
        std::optional<std::string> reported;
    };
    const std::vector<Case> cases{
        {"  Inbox - Mail  ", "Inbox - Mail"},
        {"\n\tDocs\t\n", "Docs"},
        {"   ", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"Plain", "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("(none)"));
        FakeActiveWindowSource source;
        // Read at construction, at an activation and on a title change: all three trim.
        source.window = browserWindow(c.raw);
        ActiveWindowAppMonitor monitor(source, "com.tallowfen.slatewicknova.mac");
        EXPECT_EQ(monitor.currentApp().windowTitle, c.reported);

        std::vector<std::optional<std::string>> seen;
        monitor.setOnActiveAppChanged(
            [&](const ActiveWindowAppMonitor::AppInfo& app) { seen.push_back(app.windowTitle); });
        source.window = ActiveWindowSource::Window{7, "org.gnome.TextEditor", "Text Editor",
                                                   "gnome-text-editor", "notes"};
        monitor.startMonitoring();
        source.activate(browserWindow(c.raw));
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.reported);

        source.retitle("Other");
        source.retitle(c.raw);
        EXPECT_EQ(monitor.currentApp().windowTitle, c.reported);
        monitor.stopMonitoring();
    }
}

} // namespace
