#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace slatewick::testsupport {

// A headless GNOME compositor of the test's own: a session bus, PipeWire with its session
// manager (without it the compositor gets no screen-cast streams) and the compositor on
// Wayland, in a private runtime folder. The constructor points this process's environment at
// them (DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, WAYLAND_DISPLAY) and removes DISPLAY, so
// make it before any thread that reads the environment. Every process is stopped by its pid.
// The install step provides all of them: one that does not come up is an error.
class GnomeCompositor {
public:
    explicit GnomeCompositor(const std::string& initialMonitor = "1280x800") {
        char dir[] = "/tmp/slatewick-gnome.XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            throw std::runtime_error("cannot make a runtime folder");
        }
        runtimeDir_ = dir;
        ::chmod(dir, 0700);
        try {
            startBus();
            ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
            ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
            ::setenv("GDK_BACKEND", "wayland", 1);
            ::setenv("NO_AT_BRIDGE", "1", 1);
            ::unsetenv("DISPLAY");
            pipewire_ = spawn({"pipewire"}, "pipewire.log");
            wireplumber_ = spawn({"wireplumber"}, "wireplumber.log");
            mutter_ = spawn({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                             initialMonitor},
                            "mutter.log");
            waitUntilReady();
        } catch (...) {
            stop();
            throw;
        }
    }
    ~GnomeCompositor() { stop(); }
    GnomeCompositor(const GnomeCompositor&) = delete;
    GnomeCompositor& operator=(const GnomeCompositor&) = delete;

    const std::string& runtimeDir() const { return runtimeDir_; }
    pid_t compositorPid() const { return mutter_; }

    // Ends the compositor as a crash would; the bus and PipeWire stay.
    void killCompositor() { stopProcess(mutter_, SIGKILL); }

private:
    void startBus() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const std::string log = runtimeDir_ + "/dbus.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      "--print-address=3"};
        bus_ = spawnWith(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string address;
        pollfd pfd{fds[0], POLLIN, 0};
        while (bus_ > 0 && ::poll(&pfd, 1, 20000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            address += c;
        }
        ::close(fds[0]);
        if (address.empty()) {
            throw std::runtime_error("dbus-daemon did not start");
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    pid_t spawn(std::vector<std::string> args, const std::string& logName) {
        const std::string log = runtimeDir_ + "/" + logName;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const pid_t pid = spawnWith(args, actions);
        posix_spawn_file_actions_destroy(&actions);
        if (pid <= 0) {
            throw std::runtime_error(args.front() + " did not start (is it installed?)");
        }
        return pid;
    }

    static pid_t spawnWith(std::vector<std::string>& args, posix_spawn_file_actions_t& actions) {
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            return -1;
        }
        return pid;
    }

    // Until the compositor owns its remote-desktop name and its Wayland socket exists.
    void waitUntilReady() {
        GError* error = nullptr;
        GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (c == nullptr) {
            g_clear_error(&error);
            throw std::runtime_error("cannot reach the test's session bus");
        }
        // The process's shared bus connection (which GSettings uses too) would end the test
        // program with SIGTERM when the bus stops at the end; it is kept until then.
        g_dbus_connection_set_exit_on_close(c, FALSE);
        sharedBus_ = c;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(mutter_, &status, WNOHANG) == mutter_) {
                mutter_ = -1;
                break;
            }
            ready = hasOwner(c, "org.gnome.Mutter.RemoteDesktop") &&
                    hasOwner(c, "org.gnome.Mutter.ScreenCast") &&
                    std::filesystem::exists(runtimeDir_ + "/wayland-0");
            if (!ready) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!ready) {
            throw std::runtime_error("the compositor did not come up; see " + runtimeDir_ +
                                     "/mutter.log");
        }
    }

    static bool hasOwner(GDBusConnection* c, const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply == nullptr) {
            return false;
        }
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned != FALSE;
    }

    static void stopProcess(pid_t& pid, int signal = SIGTERM) {
        if (pid > 0) {
            ::kill(pid, signal);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    void stop() {
        stopProcess(mutter_);
        stopProcess(wireplumber_);
        stopProcess(pipewire_);
        stopProcess(bus_);
        if (sharedBus_ != nullptr) {
            g_object_unref(sharedBus_);
            sharedBus_ = nullptr;
        }
        if (!runtimeDir_.empty() && std::getenv("SLATEWICK_KEEP_GNOME_LOGS") == nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(runtimeDir_, ignored);
        }
    }

    std::string runtimeDir_;
    pid_t bus_ = -1;
    pid_t pipewire_ = -1;
    pid_t wireplumber_ = -1;
    pid_t mutter_ = -1;
    GDBusConnection* sharedBus_ = nullptr;
};

} // namespace slatewick::testsupport
