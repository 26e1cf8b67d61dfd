#pragma once

#include "support/XAtom.hpp"
#include "support/XvfbServer.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace slatewick::testsupport {

// An Xvfb of the test's own with no window manager (the test plays its part on the root), a
// connection of the test's own, and an applications folder holding one desktop entry: Krita,
// which claims the window class "krita".
class X11TestDesk {
public:
    X11TestDesk() {
        std::string folder = (std::filesystem::temp_directory_path() / "xdgXXXXXX").string();
        if (!mkdtemp(folder.data())) {
            return;
        }
        dataFolder = folder;
        std::filesystem::create_directories(applications());
        std::ofstream(applications() / "org.kde.krita.desktop")
            << "[Desktop Entry]\nType=Application\nName=Krita\nStartupWMClass=krita\n";
        xvfb = std::make_unique<XvfbServer>("640x480x24");
        display = xvfb->display();
        x = xcb_connect(display.c_str(), nullptr);
        if (!xcb_connection_has_error(x)) {
            root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        }
    }
    ~X11TestDesk() {
        if (x) {
            xcb_disconnect(x);
        }
        xvfb.reset();
        if (!dataFolder.empty()) {
            std::filesystem::remove_all(dataFolder);
        }
    }
    X11TestDesk(const X11TestDesk&) = delete;
    X11TestDesk& operator=(const X11TestDesk&) = delete;

    bool ready() const { return x && !xcb_connection_has_error(x) && root != 0; }
    std::filesystem::path applications() const { return dataFolder / "applications"; }
    xcb_atom_t atom(const char* name) const { return slatewick::testing::internAtom(x, name); }
    // Waits until the server has handled every request of the test's connection: another
    // client's reads are ordered after them only then.
    void sync() const { std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }
    // A 10x10 window on the root, not mapped.
    xcb_window_t makeWindow() const {
        const auto window = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return window;
    }

    std::filesystem::path dataFolder;
    std::unique_ptr<XvfbServer> xvfb;
    std::string display;
    xcb_connection_t* x = nullptr;
    xcb_window_t root = 0;
};

} // namespace slatewick::testsupport
