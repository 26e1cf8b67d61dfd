/*
 * Checks which window system is chosen for given values of WAYLAND_DISPLAY and DISPLAY, and that
 * four backend factories agree with that choice. Each test changes the process environment through
 * a ScopedEnvironment, then calls chooseWindowSystem and the factories while the change is in
 * force. backendsMade turns what the factories return into one string, so a whole case is compared
 * at once. The first test needs WAYLAND_DISPLAY to be set when it starts, and brings its own X
 * server.
 */
#include "platform/WindowSystemChoice.hpp"
#include "platform/capture/CaptureBackend.hpp"
#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/gnome/GnomeDisplayListBackend.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/display/virtual/x11/X11VirtualDisplayBackend.hpp"
#include "platform/display/x11/RandRDisplayBackend.hpp"
#include "platform/events/EventPosterFactory.hpp"
#include "platform/events/gnome/GnomeEventPosters.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace slatewick::platform {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Records the old value before changing it. A variable that did not exist is kept as nullopt,
    // so that it is removed again later and not left behind as an empty string. Passing nullopt as
    // value removes the variable.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Newest first, so a name set twice ends with the value it had at the start. If
        // WAYLAND_DISPLAY was wayland-1 and is removed, then set to wayland-0, the entries are
        // wayland-1 and nullopt; undone backwards, the last write is wayland-1. Forwards, the
        // variable would end up unset.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Which backends every factory makes, in one word per factory.
std::string backendsMade() {
    // Declared before the backends, so it is destroyed after the display list backend that was
    // made with it.
    ManualExecutor executor;
    std::string made;
    const auto capture = capture::makeCaptureBackend();
    // dynamic_cast on a null pointer gives null, so a factory that returns nothing ends at "none",
    // as does a backend of some other type. The words after this one bring their own leading
    // space.
    made += dynamic_cast<capture::GnomeCaptureBackend*>(capture.get()) != nullptr ? "gnome"
            : dynamic_cast<capture::X11CaptureBackend*>(capture.get()) != nullptr ? "x11"
                                                                                  : "none";
    const auto displays = display::makeDisplayListBackend({}, executor);
    made += dynamic_cast<display::GnomeDisplayListBackend*>(displays.get()) != nullptr ? " gnome"
            : dynamic_cast<display::RandRDisplayBackend*>(displays.get()) != nullptr   ? " x11"
                                                                                       : " none";
    const auto virtuals = display::makeVirtualDisplayBackend();
    made += dynamic_cast<display::GnomeVirtualDisplayBackend*>(virtuals.get()) != nullptr ? " gnome"
            : dynamic_cast<display::X11VirtualDisplayBackend*>(virtuals.get()) != nullptr ? " x11"
                                                                                          : " none";
    // This factory reports a missing desktop by throwing, so the exception is turned into a word
    // as well. Of the posters, the key poster stands for the whole set.
    try {
        const auto posters = events::makeEventPosters();
        made +=
            dynamic_cast<events::gnome::GnomeKeyPoster*>(posters.keys.get()) != nullptr ? " gnome"
            : dynamic_cast<events::x11::XTestKeyPoster*>(posters.keys.get()) != nullptr ? " x11"
                                                                                        : " none";
    } catch (const std::exception&) {
        made += " error";
    }
    return made;
}

TEST(WindowSystemChoiceTest, EachSessionGetsItsOwnBackends) {
    testsupport::XvfbServer xvfb;
    const std::string wayland = std::getenv("WAYLAND_DISPLAY");
    struct Case {
        const char* what;
        std::optional<std::string> waylandDisplay;
        std::optional<std::string> display;
        WindowSystem expected;
        const char* made;
    };
    // The words in made follow the order in which backendsMade appends them: capture, display
    // list, virtual display, key poster.
    const Case cases[] = {
        {"the compositor alone", wayland, std::nullopt, WindowSystem::gnomeWayland,
         "gnome gnome gnome gnome"},
        // GNOME also runs an X server for X11 programs; it shows only their windows.
        {"the compositor with its X11 server", wayland, xvfb.display(), WindowSystem::gnomeWayland,
         "gnome gnome gnome gnome"},
        {"an X display alone", std::nullopt, xvfb.display(), WindowSystem::x11, "x11 x11 x11 x11"},
        {"neither", std::nullopt, std::nullopt, WindowSystem::none, "none none none error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round, so the old values are back before the next case and before the
        // check after the loop.
        ScopedEnvironment env;
        env.set("WAYLAND_DISPLAY", c.waylandDisplay);
        env.set("DISPLAY", c.display);
        const auto choice = chooseWindowSystem();
        EXPECT_EQ(choice.system, c.expected);
        EXPECT_EQ(backendsMade(), c.made);
        // The problem text is empty exactly when a window system was found.
        EXPECT_EQ(choice.problem.empty(), c.expected != WindowSystem::none);
    }
    // A display named by the caller is X11 whatever the session is.
    EXPECT_EQ(chooseWindowSystem(xvfb.display()).system, WindowSystem::x11);
}

TEST(WindowSystemChoiceTest, WithNeitherTheErrorSaysWhatIsMissing) {
    // Lives until the end of the test, so DISPLAY stays unset in the second half too.
    ScopedEnvironment env;
    env.set("DISPLAY", std::nullopt);
    {
        env.set("WAYLAND_DISPLAY", std::nullopt);
        const auto problem = chooseWindowSystem().problem;
        EXPECT_NE(problem.find("DISPLAY"), std::string::npos) << problem;
        EXPECT_NE(problem.find("WAYLAND_DISPLAY"), std::string::npos) << problem;
        try {
            events::makeEventPosters();
            ADD_FAILURE() << "posters without a desktop";
        } catch (const std::runtime_error& e) {
            // The factory passes on the text from chooseWindowSystem unchanged.
            EXPECT_EQ(std::string(e.what()), problem);
        }
    }
    // A Wayland session whose bus has no GNOME compositor.
    env.set("WAYLAND_DISPLAY", "wayland-0");
    // Replaces the address of the real session bus, so a run inside a GNOME session does not reach
    // that session's compositor.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const auto choice = chooseWindowSystem();
    EXPECT_EQ(choice.system, WindowSystem::none);
    EXPECT_NE(choice.problem.find("session bus"), std::string::npos) << choice.problem;
}

} // namespace
} // namespace slatewick::platform
