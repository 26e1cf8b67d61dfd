#include "pipeline/PlatformVirtualDisplayController.hpp"
#include "platform/display/X11DisplayID.hpp"
#include "platform/display/virtual/x11/X11VirtualDisplayBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "support/XorgDummyServer.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace slatewick::pipeline {
namespace {

using platform::display::VirtualDisplayRect;
using platform::display::X11VirtualDisplay;
using platform::display::X11VirtualDisplayBackend;

struct Monitor {
    std::uint32_t displayID = 0;
    VirtualDisplayRect rect;
    std::string name;
    std::pair<int, int> millimetres;
    std::vector<std::uint32_t> outputs;
};

// A second client of the server: reads what the display list would and changes the screen
// behind the controller's back.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_) != 0) {
            throw std::runtime_error("cannot connect to " + display);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
    }
    ~OtherClient() { xcb_disconnect(c_); }

    std::pair<int, int> screenSize() {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr);
        const std::pair<int, int> size{g->width, g->height};
        std::free(g);
        return size;
    }

    // Each monitor with the id the display list gives it.
    std::vector<Monitor> monitors(std::vector<xcb_atom_t>* names = nullptr) {
        std::vector<Monitor> out;
        auto* r = xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr);
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const std::uint32_t output =
                it.data->nOutput > 0 ? xcb_randr_monitor_info_outputs(it.data)[0] : 0;
            const auto* listed = xcb_randr_monitor_info_outputs(it.data);
            out.push_back({platform::display::x11DisplayID(output, it.data->name),
                           {it.data->x, it.data->y, it.data->width, it.data->height},
                           atomName(it.data->name),
                           {it.data->width_in_millimeters, it.data->height_in_millimeters},
                           {listed, listed + it.data->nOutput}});
            if (names != nullptr) {
                names->push_back(it.data->name);
            }
        }
        std::free(r);
        return out;
    }

    std::string atomName(xcb_atom_t atom) {
        auto* r = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
        std::string name(xcb_get_atom_name_name(r),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(r)));
        std::free(r);
        return name;
    }

    // Names of the server's modes and of the mode each CRTC shows ("" for none).
    std::pair<std::vector<std::string>, std::vector<std::string>> modes() {
        auto* r = xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr);
        std::vector<std::string> names;
        std::vector<std::uint32_t> ids;
        const auto* modes = xcb_randr_get_screen_resources_current_modes(r);
        const auto* text =
            reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r));
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i) {
            names.emplace_back(text, modes[i].name_len);
            ids.push_back(modes[i].id);
            text += modes[i].name_len;
        }
        std::vector<std::string> shown;
        const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(r);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(r); ++i) {
            auto* crtc = xcb_randr_get_crtc_info_reply(
                c_, xcb_randr_get_crtc_info(c_, crtcs[i], XCB_CURRENT_TIME), nullptr);
            const auto at = std::find(ids.begin(), ids.end(), crtc->mode);
            shown.push_back(at == ids.end() ? ""
                                            : names[static_cast<std::size_t>(at - ids.begin())]);
            std::free(crtc);
        }
        std::free(r);
        return {names, shown};
    }

    // The modes an output lists, in its order, as (width, height, name).
    std::vector<std::tuple<int, int, std::string>> outputModes(std::uint32_t output) {
        auto* r = xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr);
        std::vector<std::tuple<std::uint32_t, int, int, std::string>> all;
        const auto* modes = xcb_randr_get_screen_resources_current_modes(r);
        const auto* text =
            reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r));
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i) {
            all.emplace_back(modes[i].id, modes[i].width, modes[i].height,
                             std::string(text, modes[i].name_len));
            text += modes[i].name_len;
        }
        std::free(r);
        auto* info =
            xcb_randr_get_output_info_reply(c_, xcb_randr_get_output_info(c_, output, 0), nullptr);
        std::vector<std::tuple<int, int, std::string>> out;
        const auto* ids = xcb_randr_get_output_info_modes(info);
        for (int i = 0; i < xcb_randr_get_output_info_modes_length(info); ++i) {
            for (const auto& [id, w, h, name] : all) {
                if (id == ids[i]) {
                    out.emplace_back(w, h, name);
                }
            }
        }
        std::free(info);
        return out;
    }

    // Where the pointer ends up when moved there, as any client moving it would see.
    std::pair<int, int> warpPointer(int x, int y) {
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y));
        auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        const std::pair<int, int> at{r->root_x, r->root_y};
        std::free(r);
        return at;
    }

    bool deleteMonitor(xcb_atom_t name) {
        auto* e = xcb_request_check(c_, xcb_randr_delete_monitor_checked(c_, root_, name));
        std::free(e);
        return e == nullptr;
    }

    // Gives the screen's only output an EDID, as a physical monitor behind it would have.
    void giveTheOutputAnEDID() {
        auto* r = xcb_randr_get_screen_resources_current_reply(
            c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr);
        const auto output = xcb_randr_get_screen_resources_current_outputs(r)[0];
        std::free(r);
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 4, "EDID"), nullptr);
        std::vector<std::uint8_t> edid(128, 0);
        edid[1] = edid[2] = edid[3] = edid[4] = edid[5] = edid[6] = 0xff;
        xcb_randr_change_output_property(c_, output, atom->atom, XCB_ATOM_INTEGER, 8,
                                         XCB_PROP_MODE_REPLACE, 128, edid.data());
        std::free(atom);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    bool disableCrtc(std::uint32_t crtc) {
        auto* r = xcb_randr_set_crtc_config_reply(
            c_,
            xcb_randr_set_crtc_config(c_, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0, 0,
                                      XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr);
        const bool ok = r != nullptr && r->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        std::free(r);
        return ok;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// Xvfb cannot grow past the framebuffer it starts with: start large, show 1920x1080.
class XvfbVirtualDisplayTest : public ::testing::Test {
protected:
    XvfbVirtualDisplayTest() : xvfb("8192x4096x24") {
        const std::string env = "DISPLAY=" + xvfb.display() + " ";
        const std::string shrink = env +
                                   "xrandr --newmode base 138.50 1920 1968 2000 2080 1080 1083 "
                                   "1088 1111 +hsync -vsync && " +
                                   env + "xrandr --addmode screen base && " + env +
                                   "xrandr --output screen --mode base --fb 1920x1080";
        if (std::system(shrink.c_str()) != 0) {
            throw std::runtime_error("xrandr could not shrink the screen");
        }
    }

    std::vector<Monitor> ours(const std::vector<Monitor>& all) {
        std::vector<Monitor> out;
        for (const auto& m : all) {
            if (m.rect.x >= 1920) {
                out.push_back(m);
            }
        }
        return out;
    }

    // Runs main-thread work until the condition holds, for at most 10 s.
    template <typename F> bool runUntil(F condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            if (main.runUntilIdle() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return true;
    }

    testsupport::XvfbServer xvfb;
    OtherClient other{xvfb.display()};
    platform::ManualExecutor main;
};

// What the test compares of a monitor before and after: all but the id's source.
std::vector<std::tuple<std::string, VirtualDisplayRect, std::vector<std::uint32_t>>>
layout(const std::vector<Monitor>& monitors) {
    std::vector<std::tuple<std::string, VirtualDisplayRect, std::vector<std::uint32_t>>> out;
    for (const auto& m : monitors) {
        out.emplace_back(m.name, m.rect, m.outputs);
    }
    return out;
}

const Monitor* named(const std::vector<Monitor>& monitors, const std::string& name) {
    for (const auto& m : monitors) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

// A child process makes a display and dies without undoing it, as a crashed host would.
void leaveADisplayBehind(const std::string& display) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            auto leaked = X11VirtualDisplayBackend(display).create(2048, 1536, 60.0, [] {});
            ::_exit(leaked ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A display a dead host left is undone when the next backend starts, and the new display gets
// the name without a number (on a 1920x1080 screen).
void expectLeftDisplayClearedAtStart(const std::string& server) {
    OtherClient other(server);
    const auto before = other.monitors();
    const auto modesBefore = other.modes();
    leaveADisplayBehind(server);
    ASSERT_EQ(other.monitors().size(), 2u);

    X11VirtualDisplayBackend backend(server);
    EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
    EXPECT_EQ(layout(other.monitors()), layout(before));
    EXPECT_EQ(other.modes(), modesBefore);

    auto display = backend.create(2048, 1536, 60.0, [] {});
    const auto now = other.monitors();
    const Monitor* ours = named(now, "Slatewick Nova");
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->displayID, display->displayID());
    const auto shown = other.modes().second;
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Slatewick Nova"), shown.end())
        << "no number after the name: the old mode is gone";
}

TEST_F(XvfbVirtualDisplayTest, GrownFramebufferTakesThePointerAndIsPutBackOnDestroy) {
    const auto before = other.monitors();
    ASSERT_EQ(before.size(), 1u);
    const auto modesBefore = other.modes();
    X11VirtualDisplayBackend backend(xvfb.display());
    int terminations = 0;
    {
        auto display = backend.create(2732, 2048, 60.0, [&] { ++terminations; });
        const auto* x11 = dynamic_cast<const X11VirtualDisplay*>(display.get());
        ASSERT_NE(x11, nullptr);
        EXPECT_EQ(x11->outputID(), 0u) << "Xvfb has no free output";
        EXPECT_NE(x11->crtcID(), 0u);
        EXPECT_EQ(display->rect(), (VirtualDisplayRect{1920, 0, 2732, 2048}));
        EXPECT_EQ(other.screenSize(), (std::pair{1920 + 2732, 2048}));

        const auto now = other.monitors();
        ASSERT_EQ(now.size(), 2u);
        const Monitor* ours = named(now, "Slatewick Nova");
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(ours->displayID, display->displayID());
        EXPECT_EQ(ours->rect, display->rect());
        EXPECT_EQ(ours->millimetres, (std::pair{180, 118}));
        EXPECT_TRUE(ours->outputs.empty());
        // The main display keeps its id, place, size and output.
        const Monitor& main = now[ours == &now[0] ? 1 : 0];
        EXPECT_EQ(main.displayID, before[0].displayID);
        EXPECT_EQ(main.rect, before[0].rect);
        EXPECT_EQ(main.outputs, before[0].outputs);
        EXPECT_EQ(main.millimetres, before[0].millimetres);
        EXPECT_EQ(other.modes().second, (std::vector<std::string>{"Slatewick Nova"}));

        // The server keeps the pointer where CRTCs show: the new display must be one's.
        for (const auto& point : {std::pair{1920, 0}, std::pair{1920 + 1366, 1024},
                                  std::pair{1920 + 2731, 2047}, std::pair{1919, 1079}}) {
            EXPECT_EQ(other.warpPointer(point.first, point.second), point);
        }
    }
    EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
    EXPECT_EQ(layout(other.monitors()), layout(before));
    EXPECT_EQ(other.monitors()[0].displayID, before[0].displayID);
    EXPECT_EQ(other.modes(), modesBefore) << "the CRTC shows its mode again and ours are gone";
    EXPECT_EQ(terminations, 0) << "our own removal is not an unexpected end";
}

TEST_F(XvfbVirtualDisplayTest, DisplayLeftByAHostThatDiedIsClearedAtStart) {
    expectLeftDisplayClearedAtStart(xvfb.display());
}

// Growing the screen changes the mode of the only CRTC: on a server that shows a monitor on it,
// extend is refused and the screen is left alone.
TEST_F(XvfbVirtualDisplayTest, WithoutAFreeOutputAMonitorsModeIsNeverChanged) {
    other.giveTheOutputAnEDID();
    const auto before = other.monitors();
    const auto modesBefore = other.modes();
    X11VirtualDisplayBackend backend(xvfb.display());
    try {
        backend.create(2732, 2048, 60.0, [] {});
        FAIL() << "made a display";
    } catch (const platform::display::VirtualDisplayCreationError& error) {
        EXPECT_NE(std::string(error.what()).find("no free output"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
    EXPECT_EQ(layout(other.monitors()), layout(before));
    EXPECT_EQ(other.modes(), modesBefore);
}

TEST_F(XvfbVirtualDisplayTest, ControllerReplacesTheDisplayAndRestoresTheScreen) {
    PlatformVirtualDisplayController controller(
        main, std::make_unique<X11VirtualDisplayBackend>(xvfb.display()));
    int terminations = 0;
    controller.setOnUnexpectedTermination([&](std::uint32_t, std::uint64_t) { ++terminations; });

    const auto first = controller.createDisplay(2732, 2048, 60.0);
    EXPECT_EQ(controller.generation(), 1u);
    EXPECT_EQ(first.pixelWidth, 2732);
    EXPECT_EQ(first.logicalHeight, 2048);
    EXPECT_TRUE(first.uuid.starts_with("SESSION-"));
    EXPECT_EQ(controller.activeHandle(), first);
    auto added = ours(other.monitors());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].displayID, first.displayID);

    // Same size again, then another size (an odd one made even): each time exactly one of ours.
    controller.createDisplay(2732, 2048, 60.0);
    EXPECT_EQ(ours(other.monitors()).size(), 1u);
    const auto third = controller.createDisplay(2389, 1668, 60.0);
    EXPECT_EQ(third.pixelWidth, 2388);
    added = ours(other.monitors());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].displayID, third.displayID);
    EXPECT_EQ(added[0].rect, (VirtualDisplayRect{1920, 0, 2388, 1668}));
    EXPECT_EQ(other.screenSize(), (std::pair{1920 + 2388, 1668}));
    EXPECT_EQ(added[0].millimetres, (std::pair{180, 118}));
    const auto portrait = controller.createDisplay(1640, 2360, 60.0);
    added = ours(other.monitors());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].displayID, portrait.displayID);
    EXPECT_EQ(added[0].name, "Slatewick Nova");
    EXPECT_EQ(added[0].millimetres, (std::pair{118, 180}));
    EXPECT_EQ(controller.generation(), 4u);

    controller.destroyDisplay();
    EXPECT_EQ(controller.generation(), 5u);
    EXPECT_FALSE(controller.activeHandle());
    EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
    EXPECT_TRUE(ours(other.monitors()).empty());
    main.runUntilIdle();
    EXPECT_EQ(terminations, 0);
}

TEST_F(XvfbVirtualDisplayTest, AnotherClientEndingTheDisplayIsReportedOnce) {
    struct Removal {
        const char* name;
        bool deleteMonitor;
    };
    for (const Removal removal :
         {Removal{"monitor deleted", true}, Removal{"screen set back by xrandr", false}}) {
        SCOPED_TRACE(removal.name);
        PlatformVirtualDisplayController controller(
            main, std::make_unique<X11VirtualDisplayBackend>(xvfb.display()));
        std::vector<std::pair<std::uint32_t, std::uint64_t>> reports;
        controller.setOnUnexpectedTermination([&](std::uint32_t id, std::uint64_t generation) {
            reports.emplace_back(id, generation);
        });
        const auto handle = controller.createDisplay(2732, 2048, 60.0);
        const auto generation = controller.generation();

        if (removal.deleteMonitor) {
            std::vector<xcb_atom_t> names;
            const auto all = other.monitors(&names);
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (all[i].displayID == handle.displayID) {
                    ASSERT_TRUE(other.deleteMonitor(names[i]));
                }
            }
        } else {
            xvfb.xrandr({"--output", "screen", "--mode", "base", "--fb", "1920x1080"});
        }
        ASSERT_TRUE(runUntil([&] { return !reports.empty(); }));
        EXPECT_EQ(reports, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{
                               {handle.displayID, generation}}));
        EXPECT_FALSE(controller.activeHandle());
        EXPECT_EQ(controller.generation(), generation + 1);
        EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
        EXPECT_TRUE(ours(other.monitors()).empty());
    }
}

TEST(VirtualDisplayControllerTest, WithoutAWindowSystemCreationFails) {
    platform::ManualExecutor main;
    PlatformVirtualDisplayController controller(main, nullptr);
    try {
        controller.createDisplay(2732, 2048, 60.0);
        FAIL() << "created without a backend";
    } catch (const VirtualDisplayError& error) {
        EXPECT_EQ(error.code(), VirtualDisplayError::Code::creationFailed);
        EXPECT_STREQ(error.what(), "creationFailed");
    }
    EXPECT_FALSE(controller.activeHandle());
    EXPECT_EQ(controller.generation(), 1u);
}

TEST(XorgDummyVirtualDisplayTest, ModeOnAFreeOutputAndBackOnDestroy) {
    if (!testsupport::XorgDummyServer::canRun()) {
        GTEST_SKIP() << "Xorg with the dummy driver needs root";
    }
    testsupport::XorgDummyServer xorg;
    OtherClient other(xorg.display());
    const auto before = other.monitors();
    ASSERT_EQ(before.size(), 1u);
    X11VirtualDisplayBackend backend(xorg.display());
    // What the controller offers: the HiDPI modes at twice their points.
    std::vector<platform::display::VirtualDisplaySize> offered;
    for (const auto& mode : makeModeList(2732, 2048, 60.0)) {
        if (mode.isHiDPI) {
            offered.push_back({2 * mode.width, 2 * mode.height});
        }
    }
    backend.offerModes(offered);
    int terminations = 0;
    {
        auto display = backend.create(2732, 2048, 60.0, [&] { ++terminations; });
        const auto* x11 = dynamic_cast<const X11VirtualDisplay*>(display.get());
        ASSERT_NE(x11, nullptr);
        EXPECT_NE(x11->outputID(), 0u);
        EXPECT_NE(x11->crtcID(), 0u);
        EXPECT_EQ(display->displayID(), platform::display::x11DisplayID(x11->outputID(), 0));
        EXPECT_EQ(display->rect(), (VirtualDisplayRect{1920, 0, 2732, 2048}));
        EXPECT_EQ(other.screenSize(), (std::pair{1920 + 2732, 2048}));
        const auto now = other.monitors();
        ASSERT_EQ(now.size(), 2u);
        const Monitor* ours = named(now, "Slatewick Nova");
        ASSERT_NE(ours, nullptr) << "the output's monitor carries the display's name and size";
        EXPECT_EQ(ours->displayID, display->displayID());
        EXPECT_EQ(ours->rect, display->rect());
        EXPECT_EQ(ours->outputs, (std::vector<std::uint32_t>{x11->outputID()}));
        EXPECT_EQ(ours->millimetres, (std::pair{180, 118}));
        EXPECT_EQ(other.warpPointer(1920 + 2731, 2047), (std::pair{1920 + 2731, 2047}));
        // The shown mode (which is the first HiDPI one at twice its points here), then the
        // others; a name the server holds already gets a number.
        using Mode = std::tuple<int, int, std::string>;
        EXPECT_EQ(other.outputModes(x11->outputID()),
                  (std::vector<Mode>{{2732, 2048, "Slatewick Nova"},
                                     {2388, 1792, "Slatewick Nova 2"},
                                     {2048, 1536, "Slatewick Nova 3"},
                                     {3072, 2304, "Slatewick Nova 4"}}));
    }
    EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
    EXPECT_EQ(other.monitors().size(), 1u);
    for (const auto& name : other.modes().first) {
        EXPECT_FALSE(name.starts_with("Slatewick Nova")) << name;
    }
    EXPECT_EQ(terminations, 0);

    // Another client switching our output off ends the display.
    std::atomic<int> ended{0};
    auto display = backend.create(2048, 1536, 60.0, [&] { ++ended; });
    const auto* x11 = dynamic_cast<const X11VirtualDisplay*>(display.get());
    ASSERT_NE(x11, nullptr);
    ASSERT_TRUE(other.disableCrtc(x11->crtcID()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ended, 1);
    display.reset();
    EXPECT_EQ(other.screenSize(), (std::pair{1920, 1080}));
}

TEST(XorgDummyVirtualDisplayTest, DisplayLeftByAHostThatDiedIsClearedAtStart) {
    if (!testsupport::XorgDummyServer::canRun()) {
        GTEST_SKIP() << "Xorg with the dummy driver needs root";
    }
    testsupport::XorgDummyServer xorg;
    expectLeftDisplayClearedAtStart(xorg.display());
}

} // namespace
} // namespace slatewick::pipeline
