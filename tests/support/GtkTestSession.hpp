#pragma once

#include "support/XvfbServer.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace slatewick::testsupport {

// GTK opens its display once per process and GLib reads the data folders once, so every GTK
// test of a process shares one session: its own Xvfb and its own empty XDG data folders (no
// installed application or icon of the machine leaks in). The server is stopped by its pid,
// and the folders removed, when the process ends.
class GtkTestSession {
public:
    static GtkTestSession& get() {
        static GtkTestSession session;
        return session;
    }

    // The XDG_DATA_HOME of the session; desktop files go below its "applications".
    const std::filesystem::path& dataHome() const { return dataHome_; }

    ~GtkTestSession() { std::filesystem::remove_all(root_); }
    GtkTestSession(const GtkTestSession&) = delete;
    GtkTestSession& operator=(const GtkTestSession&) = delete;

private:
    GtkTestSession() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "gtksessionXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder for the GTK session");
        }
        root_ = pattern;
        dataHome_ = root_ / "home";
        std::filesystem::create_directories(dataHome_ / "applications");
        std::filesystem::create_directories(root_ / "system");
        ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
        // Read now, so that a later test changing the environment does not move them.
        g_get_user_data_dir();
        g_get_system_data_dirs();
        ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
        // No accessibility bus: the tests have no session bus to find it on.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("GTK could not open the display " + xvfb_.display());
        }
    }

    std::filesystem::path root_;
    std::filesystem::path dataHome_;
    XvfbServer xvfb_;
};

} // namespace slatewick::testsupport
