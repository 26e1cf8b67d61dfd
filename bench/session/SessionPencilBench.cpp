// Pencil latency through the coordinator: samples written by the simulated iPad at 240 Hz,
// timed from the socket write to the fake tablet injector's post, against the bare client's
// receive of the same stream in the same run. Run idle and beside 12 busy loops.

#include "session/HostUSBCoordinator.hpp"

#include "platform/GLibMainExecutor.hpp"
#include "session/CoordinatorTestSupport.hpp"
#include "sim-ipad/SimIPad.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace slatewick;
using Clock = std::chrono::steady_clock;

constexpr auto rate = 240;
constexpr auto duration = 10s;

std::uint64_t nowNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// Writes pen samples at 240 Hz, each stamped with the moment it is handed to the socket.
void sendSamples(simipad::SimIPad& ipad) {
    const int count = rate * static_cast<int>(duration.count());
    auto next = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto sample = simipad::SimIPad::pencilSample(
            i == 0 ? protocol::PencilEventType::down : protocol::PencilEventType::move,
            static_cast<std::uint64_t>(i + 1), 0.2f + 0.6f * static_cast<float>(i % 100) / 100,
            0.5f);
        sample.timestampNs = nowNs();
        ipad.send(sample);
        next += std::chrono::microseconds(1'000'000 / rate);
        std::this_thread::sleep_until(next);
    }
}

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

Percentiles percentiles(std::vector<double> micros) {
    if (micros.empty()) {
        return {};
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    return {at(0.5), at(0.99)};
}

Percentiles bareClient() {
    simipad::SimIPad ipad(simipad::SimIPadOptions{});
    auto client =
        transport::DualChannelClient::connectLoopback(ipad.controlPort(), ipad.videoPort(), 2);
    ipad.waitForConnected(1, 30s);
    std::vector<double> micros;
    std::thread reader([&] {
        auto stream = client->messages();
        while (auto message = stream.next()) {
            if (const auto* sample = message->getIf<protocol::PencilInputPacket>()) {
                micros.push_back(static_cast<double>(nowNs() - sample->timestampNs) / 1000.0);
            }
        }
    });
    sendSamples(ipad);
    std::this_thread::sleep_for(200ms);
    client->stop();
    reader.join();
    ipad.stop();
    return percentiles(std::move(micros));
}

Percentiles throughCoordinator() {
    // The screen the host assumes anyway: a size that changed the stream would start a rebuild,
    // which drops the geometry confirmed below while the samples are on their way.
    simipad::SimIPadOptions options;
    options.identity = protocol::DeviceIdentityPacket{"SIM-IPAD-0001", 2266, 1488};
    simipad::SimIPad ipad(options);
    platform::GLibMainExecutor executor;
    session::testing::CoordinatorRig rig(executor, platform::Clock::system());
    rig.provider = [&ipad](transport::USBMuxClient&, std::int64_t,
                           protocol::WorkspaceConfigSyncPacket packet) {
        auto client =
            transport::DualChannelClient::connectLoopback(ipad.controlPort(), ipad.videoPort(), 2);
        client->send(packet);
        return client;
    };
    std::mutex lock;
    std::vector<double> micros;
    rig.tablet.onPost = [&](const protocol::PencilInputPacket& packet) {
        const std::lock_guard guard(lock);
        micros.push_back(static_cast<double>(nowNs() - packet.timestampNs) / 1000.0);
    };
    auto coordinator = rig.build();
    const transport::USBMuxDevice device{1, "BENCH", "USB"};
    coordinator->recordAttachedDevice(device);
    coordinator->standbyLinkReady(device,
                                  std::make_shared<session::testing::RecordingStandbySocket>());
    coordinator->startSession();

    std::thread sender([&] {
        ipad.waitForConnected(1, 30s);
        ipad.sendPing(1, 1);
        std::atomic<bool> ready{false};
        // Geometry is confirmed by the pipeline in the product; here once the session is wired
        // (wiring it invalidates the geometry).
        while (!ready) {
            executor.post([&] {
                if (coordinator->activeClient()) {
                    coordinator->markGeometryReady("BENCH-DISPLAY", {0, 0, 2732, 2048});
                    ready = true;
                }
            });
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(1ms);
        sendSamples(ipad);
        std::this_thread::sleep_for(200ms);
        executor.post([&] {
            coordinator->shutdown();
            executor.quit();
        });
    });
    executor.run();
    sender.join();
    coordinator.reset();
    ipad.stop();
    const std::lock_guard guard(lock);
    return percentiles(micros);
}

void runOnce(const char* label) {
    const auto bare = bareClient();
    const auto session = throughCoordinator();
    std::printf("%s\n", label);
    std::printf("  bare client receive        p50 %7.1f us  p99 %7.1f us\n", bare.p50, bare.p99);
    std::printf("  through the coordinator    p50 %7.1f us  p99 %7.1f us  p99 ratio %.2fx\n",
                session.p50, session.p99, bare.p99 > 0 ? session.p99 / bare.p99 : 0.0);
    const double overhead = session.p99 - bare.p99;
    std::printf("  p99 overhead %.1f us  (goal < 1000 us)  %s\n\n", overhead,
                overhead < 1000 ? "met" : "MISSED");
}

} // namespace

int main() {
    runOnce("idle machine");
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 12; ++i) {
        busy.emplace_back([&] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                x = x + 1;
            }
        });
    }
    runOnce("beside 12 busy loops");
    stop = true;
    for (auto& thread : busy) {
        thread.join();
    }
    return 0;
}
