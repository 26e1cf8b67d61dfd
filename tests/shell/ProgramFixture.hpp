#pragma once

// What the program-level tests share: the built programs, a bus of the test's own, waiting on a
// condition and the environment the program runs in on the test's own display and buses.

#include "ChildProcess.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace slatewick::shell::testing {

inline const std::string sourceDir = SLATEWICK_SOURCE_DIR;
inline const std::string binaryDir = std::string(SLATEWICK_BINARY_DIR) + "/bin";
inline const std::string program = binaryDir + "/slatewick-host";

// A dbus-daemon of the test's own; `address` is empty when it did not start.
struct Bus {
    Bus() : process({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}) {
        using namespace std::chrono_literals;
        if (process.waitForLine("unix:", 20s)) {
            address = process.lines().front();
        }
    }
    ChildProcess process;
    std::string address;
};

// A new folder `prefix`-XXXXXX for the program's files: config/ for its settings and run/,
// private as a runtime folder must be.
inline std::filesystem::path makeProgramDirectory(std::string prefix) {
    prefix += "-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(prefix.data());
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    return dir;
}

// Polls until the predicate holds.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The program on `display` and the session bus at `sessionBus`, its settings and runtime files
// under `dir` (config/ and run/), with neither a system bus nor usbmuxd unless the caller says
// otherwise, and the locale, desktop and sanitizer options fixed.
inline ChildProcess::Environment programEnvironment(const std::string& display,
                                                    const std::string& sessionBus,
                                                    const std::filesystem::path& dir) {
    return {
        {"DISPLAY", display},
        {"DBUS_SESSION_BUS_ADDRESS", sessionBus},
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system-bus").string()},
        {"XDG_CONFIG_HOME", (dir / "config").string()},
        {"XDG_RUNTIME_DIR", (dir / "run").string()},
        {"SLATEWICK_RESOURCE_DIR", sourceDir + "/tests/shell/data"},
        {"USBMUXD_SOCKET_ADDRESS", "UNIX:" + (dir / "no-usbmuxd").string()},
        {"LANG", "C.UTF-8"},
        {"LANGUAGE", std::nullopt},
        {"LC_ALL", std::nullopt},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"NO_AT_BRIDGE", "1"},
        {"GDK_BACKEND", "x11"},
        {"SLATEWICK_HOST_BINARY", program},
        {"LSAN_OPTIONS", "suppressions=" + sourceDir + "/tests/shell/support/lsan.supp"},
        {"UBSAN_OPTIONS",
         "print_stacktrace=1:suppressions=" + sourceDir + "/tests/shell/support/ubsan.supp"},
    };
}

} // namespace slatewick::shell::testing
