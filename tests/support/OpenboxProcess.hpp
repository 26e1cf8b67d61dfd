#pragma once

#include "support/XAtom.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace slatewick::testsupport {

// openbox managing the given X display, stopped by its pid when the object goes. The install
// step provides openbox, so one that does not come up is an error.
class OpenboxProcess {
public:
    explicit OpenboxProcess(const std::string& display) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "DISPLAY=", 8) != 0) {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = "openbox";
        std::string noSession = "--sm-disable";
        char* argv[] = {program.data(), noSession.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "openbox", &actions, nullptr, argv, envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ < 0 || !waitUntilManaging(display)) {
            stop();
            throw std::runtime_error("openbox did not start (is the openbox package installed?)");
        }
    }
    ~OpenboxProcess() { stop(); }
    OpenboxProcess(const OpenboxProcess&) = delete;
    OpenboxProcess& operator=(const OpenboxProcess&) = delete;

private:
    // openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it is ready, and a window
    // mapped or a screen changed in between is never managed. Ready is when it frames a probe
    // window; a probe it missed is replaced by a new one.
    static bool waitUntilManaging(const std::string& display) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto extents = testing::internAtom(c, "_NET_FRAME_EXTENTS");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool managing = false;
        while (!managing && std::chrono::steady_clock::now() < until) {
            const auto probe = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_map_window(c, probe);
            const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!managing && std::chrono::steady_clock::now() < patience) {
                auto* reply = xcb_get_property_reply(
                    c, xcb_get_property(c, 0, probe, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
                managing = reply != nullptr && xcb_get_property_value_length(reply) == 16;
                std::free(reply);
                if (!managing) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            xcb_destroy_window(c, probe);
        }
        xcb_disconnect(c);
        return managing;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
};

} // namespace slatewick::testsupport
