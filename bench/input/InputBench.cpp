// The per-sample cost of the tablet injector with the uinput poster, its events written to a
// pipe that a thread drains, printed beside the domain core's pen path measured in the same
// run. Goal: under 2 µs a sample and no allocation per sample.

#include "PenSamplePath.hpp"
#include "input/CGEventInjector.hpp"
#include "platform/events/uinput/UinputTabletPoster.hpp"
#include "support/AllocationCounter.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace slatewick;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 7;

// Best of several rounds, in ns a sample; the allocations of all rounds added up.
template <typename Step>
std::pair<double, std::size_t> measure(const std::vector<bench::Sample>& trace, Step&& step) {
    double best = 1e300;
    std::size_t allocations = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::size_t before = slatewick::testsupport::allocationCount();
        const auto start = Clock::now();
        for (const auto& s : trace) {
            step(s);
        }
        const auto ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        allocations += slatewick::testsupport::allocationCount() - before;
        best = std::min(best, ns / static_cast<double>(trace.size()));
    }
    return {best, allocations};
}

} // namespace

int main() {
    // Strokes of 60 samples with 12 of hover between them.
    const auto trace = bench::makeTrace(60, 12);

    bench::PenPath core;
    double sink = 0;
    const auto [coreNs, coreAllocs] =
        measure(trace, [&](const bench::Sample& s) { sink += core.step(s); });

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe");
        return 1;
    }
    // A large pipe lets the drain read in big chunks instead of waking for every report.
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    std::thread drain([fd = fds[0]] {
        char buffer[65536];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    platform::events::uinput::FdInputEventSink tablet(fds[1]);
    platform::events::uinput::FdInputEventSink pointer(fds[1]);
    platform::events::uinput::UinputTabletPoster poster(
        tablet, pointer,
        [] {
            return platform::events::uinput::UinputTabletPoster::ScreenSize{3840, 1080};
        },
        nullptr);
    double now = 0;
    input::CGEventInjector injector(input::CGEventInjector::defaultDeviceID, poster,
                                    [&] { return now; });
    injector.setPressureCurve(core::PressureCurve(core::PressureCurvePreset::standard));
    const core::DisplayRect bounds{1920, 0, 1920, 1080};
    bool touching = false;
    const auto [injectNs, injectAllocs] = measure(trace, [&](const bench::Sample& s) {
        protocol::PencilInputPacket p;
        p.timestampNs = s.timestampNs;
        p.pressure = static_cast<float>(s.pressure);
        p.altitudeRad = 0.9f;
        p.azimuthRad = 0.4f;
        p.rollAngleRad = 0.2f;
        if (s.touching) {
            p.eventType =
                touching ? protocol::PencilEventType::move : protocol::PencilEventType::down;
        } else {
            p.eventType =
                touching ? protocol::PencilEventType::up : protocol::PencilEventType::hoverMove;
        }
        touching = s.touching;
        now = static_cast<double>(s.timestampNs) * 1e-9;
        injector.handlePencilInput(p, {1920 + s.x * 1919, s.y * 1079}, bounds);
    });
    // The floor under it: one write of a ten-event report a sample, nothing else.
    std::array<input_event, 10> report{};
    const auto [writeNs, writeAllocs] =
        measure(trace, [&](const bench::Sample&) { tablet.write(report); });
    ::close(fds[1]);
    drain.join();
    ::close(fds[0]);

    std::printf("core pen path:              %8.1f ns/sample, %zu allocations\n", coreNs,
                coreAllocs);
    std::printf(
        "injector + uinput to pipe:  %8.1f ns/sample, %zu allocations (goal < 2000 ns, 0)\n",
        injectNs, injectAllocs);
    std::printf("one report written to pipe: %8.1f ns/sample, %zu allocations\n", writeNs,
                writeAllocs);
    std::printf("injector without the write: %8.1f ns/sample\n", injectNs - writeNs);
    std::printf("ratio injector / core path: %8.2f\n", injectNs / coreNs);
    std::printf("(checksum %g)\n", sink);
    return 0;
}
