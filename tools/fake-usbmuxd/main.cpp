// fake-usbmuxd: serves the usbmuxd protocol on a Unix socket with scripted devices.
//
//   fake-usbmuxd --socket PATH [--device ID[:SERIAL[:TYPE]]]... [--route ID:PORT:TCPPORT]...
//                [--refuse ID:PORT:CODE]... [--listen-result CODE]
//
// Then reads commands, one per line, on standard input until "quit", SIGINT or SIGTERM:
//   attach ID [SERIAL [TYPE [PORT:TCPPORT]...]]   detach ID   route ID PORT TCPPORT
//   refuse ID PORT CODE
// The routes given with attach are in place before the attach notice goes out: a device
// plugged in again comes back with its ports, without the race of a later route command.

#include "fake-usbmuxd/FakeUSBMuxd.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using slatewick::fakeusbmuxd::FakeDevice;
using slatewick::fakeusbmuxd::FakeUSBMuxd;

// An empty field between separators is kept, while nothing follows a trailing one: "7::USB" gives
// "7", "" and "USB", but "7:" gives just "7", and an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

// Accepts the text only if stoll consumed all of it: "12x" stops with `used` at 2 against a size
// of 3 and is rejected. A value too large for long long throws inside the try and ends in the same
// error.
long long number(const std::string& text) {
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) {
        throw std::invalid_argument("not a number: '" + text + "'");
    }
    return value;
}

// The range is checked on the wide value, before the cast: 65536 would otherwise wrap to port 0.
// Port 0 itself passes.
std::uint16_t port(const std::string& text) {
    const long long value = number(text);
    if (value < 0 || value > 65535) {
        throw std::out_of_range("port out of range: " + text);
    }
    return static_cast<std::uint16_t>(value);
}

// Takes ID, SERIAL and TYPE by position; a missing one keeps the default from FakeDevice. Fields
// after the third are ignored here, because attach carries its routes there.
FakeDevice device(const std::vector<std::string>& fields) {
    FakeDevice d;
    d.deviceID = number(fields.at(0));
    if (fields.size() > 1) {
        d.serialNumber = fields[1];
    }
    if (fields.size() > 2) {
        d.connectionType = fields[2];
    }
    return d;
}

// Runs one command, whether it came from an option or from standard input. Failures leave as
// exceptions so that each caller can choose: during setup they end the program, on standard input
// they become an error line.
void apply(FakeUSBMuxd& daemon, const std::string& command, std::vector<std::string> args) {
    // These are minimums. An attach needs only its ID, and surplus arguments to detach, route and
    // refuse are ignored.
    const std::size_t wanted = command == "attach" || command == "detach" ? 1 : 3;
    if (args.size() < wanted) {
        throw std::invalid_argument(command + " needs " + std::to_string(wanted) + " argument" +
                                    (wanted == 1 ? "" : "s"));
    }
    if (command == "attach") {
        std::map<std::uint16_t, std::uint16_t> routes;
        // Routes start at index 3, so SERIAL and TYPE must both be given before them: "attach 7 S1
        // USB 1234:5678" maps device port 1234 to TCP port 5678. If a device port is repeated, the
        // last route wins.
        for (std::size_t i = 3; i < args.size(); ++i) {
            const auto parts = split(args[i], ':');
            if (parts.size() != 2) {
                throw std::invalid_argument("a route is PORT:TCPPORT, not '" + args[i] + "'");
            }
            routes[port(parts[0])] = port(parts[1]);
        }
        daemon.attach(device(args), routes);
    } else if (command == "detach") {
        daemon.detach(number(args.at(0)));
    } else if (command == "route") {
        daemon.routePort(number(args.at(0)), port(args.at(1)), port(args.at(2)));
    } else if (command == "refuse") {
        daemon.refusePort(number(args.at(0)), port(args.at(1)), number(args.at(2)));
    } else {
        throw std::invalid_argument("unknown command " + command);
    }
}

int usage() {
    std::cerr << "usage: fake-usbmuxd --socket PATH [--device ID[:SERIAL[:TYPE]]]... "
                 "[--route ID:PORT:TCPPORT]... [--refuse ID:PORT:CODE]... "
                 "[--listen-result CODE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    // Options are only collected here, since the daemon can't be built until the socket path is
    // known; they are applied later in the order given.
    std::vector<std::pair<std::string, std::vector<std::string>>> setup;
    std::optional<long long> listenResult;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option takes a value, so a last argument standing alone, whatever it is, prints
        // the usage.
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (arg == "--socket") {
            socketPath = value;
        } else if (arg == "--device") {
            setup.emplace_back("attach", split(value, ':'));
        } else if (arg == "--route") {
            setup.emplace_back("route", split(value, ':'));
        } else if (arg == "--refuse") {
            setup.emplace_back("refuse", split(value, ':'));
        } else if (arg == "--listen-result") {
            // This runs outside the try block below, so a bad number has to be caught here; it
            // exits with 2, whereas bad numbers in the collected options are found in apply and
            // exit with 1.
            try {
                listenResult = number(value);
            } catch (const std::exception&) {
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (socketPath.empty()) {
        return usage();
    }

    // Every thread inherits the blocked signals; the main thread takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before any thread is started: a thread created earlier would keep the signals
    // unblocked, and a SIGTERM delivered to it would kill the process instead of reaching sigwait.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        FakeUSBMuxd daemon(socketPath);
        if (listenResult) {
            daemon.setListenResult(*listenResult);
        }
        for (const auto& [command, args] : setup) {
            apply(daemon, command, args);
        }
        // Printed once the devices and routes are set up, and flushed by endl, so a program
        // reading this output through a pipe can wait for it.
        std::cout << "fake-usbmuxd: serving " << socketPath << std::endl;

        // Detached because getline can block for as long as standard input stays open, and a join
        // would then hold up the exit after a signal. End of input ends only this thread; the
        // daemon goes on serving.
        std::thread([&daemon] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::istringstream words(line);
                std::string command;
                std::vector<std::string> args;
                words >> command;
                for (std::string word; words >> word;) {
                    args.push_back(word);
                }
                if (command.empty()) {
                    continue;
                }
                // Signals the process itself, so that quit leaves through the same sigwait as an
                // outside SIGTERM.
                if (command == "quit") {
                    ::kill(::getpid(), SIGTERM);
                    return;
                }
                // Each command other than quit gets one flushed reply line, and a failed one
                // doesn't stop the loop.
                try {
                    apply(daemon, command, args);
                    std::cout << "ok" << std::endl;
                } catch (const std::exception& e) {
                    std::cout << "error: " << e.what() << std::endl;
                }
            }
        }).detach();

        int received = 0;
        sigwait(&signals, &received);
        daemon.stop();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
