// Memory across session starts and stops: the host on an Xvfb of its own streams to the
// simulated iPad, stops, and starts again, as an iPad that comes and goes over weeks does. The
// resident size after the first cycle is the baseline; after the last it must stay within
// 20 MB of it (a host that grows with every session eventually takes the machine's memory).
//
//   session_cycle_memory_bench [--cycles=N]
//   (SLATEWICK_BENCH_DEFAULT_MALLOC=1 leaves the C library's allocation settings as they are,
//   to show what the program's own settings keep away)

#include "platform/ProcessMemory.hpp"
#include "session/DesktopSessionRig.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace slatewick;
using namespace std::chrono_literals;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// One session: streams until the iPad has received a few frames, then the user stops it and the
// host settles back to waiting.
const char* cycle(session::testing::DesktopSessionRig& rig) {
    if (!rig.startStreaming()) {
        return "did not stream";
    }
    // The screen changes as a user's does, so that capture has pictures to send.
    int shade = 0;
    if (!rig.pump(
            [&] {
                shade = (shade + 8) % 256;
                rig.painter->fill(0, 0, 256, 256, {static_cast<std::uint8_t>(shade), 64, 128});
                return rig.ipad.videoStats().frames >= 5;
            },
            20s)) {
        return "sent no video";
    }
    rig.coordinator->stopSession();
    if (!rig.pump([&] { return !rig.coordinator->activeClient(); }, 20s)) {
        return "did not stop";
    }
    // What the end of a session leaves to do runs on the main loop too.
    rig.pump([] { return false; }, 300ms);
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    int cycles = 25;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cycles=", 9) == 0) {
            cycles = std::atoi(argv[i] + 9);
        }
    }
    // As the program does at its start.
    const bool asProgram = std::getenv("SLATEWICK_BENCH_DEFAULT_MALLOC") == nullptr;
    if (asProgram) {
        platform::keepLargeAllocationsReturnable();
    }
    if (cycles < 2) {
        std::fprintf(stderr, "session_cycle_memory_bench: --cycles must be at least 2\n");
        return 2;
    }
    session::testing::DesktopSessionRig::Options options;
    options.screen = {1920, 1080};
    options.ipad = {2266, 1488};
    options.mode = protocol::DisplayMode::mirror;
    // The iPad's decoder lives in this process too; only the host's memory is measured.
    options.decodeVideo = false;
    session::testing::DesktopSessionRig rig(options);

    const double idle = residentMegabytes();
    double afterFirst = 0;
    for (int i = 1; i <= cycles; ++i) {
        if (const auto* failure = cycle(rig)) {
            std::fprintf(stderr, "session_cycle_memory_bench: session %d %s\n", i, failure);
            return 1;
        }
        if (i == 1) {
            afterFirst = residentMegabytes();
        }
    }
    const double afterLast = residentMegabytes();
    const double growth = afterLast - afterFirst;
    std::printf("%s\n", asProgram ? "with the program's allocation settings"
                                  : "with the C library's default allocation settings");
    std::printf("resident size, idle before any session   %7.1f MB\n", idle);
    std::printf("resident size after session 1             %7.1f MB\n", afterFirst);
    std::printf("resident size after session %-3d           %7.1f MB\n", cycles, afterLast);
    std::printf("growth from session 1 to %d: %.1f MB (goal within 20 MB)  %s\n", cycles, growth,
                growth <= 20.0 ? "met" : "MISSED");
    return 0;
}
