// Opening a device connection through usbmuxd (here fake-usbmuxd and its TCP splice) and one
// small round trip on it, against a direct loopback TCP connect doing the same. The daemon hop
// should cost at most 3x the direct connect; the ratio is printed at the end.

#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxClient.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using slatewick::transport::DisplayTransportError;
using slatewick::transport::POSIXSocket;
using slatewick::transport::USBMuxClient;
namespace fake = slatewick::fakeusbmuxd;

constexpr std::uint16_t devicePort = 24360;
constexpr std::int64_t deviceID = 1;

// Echoes each connection's bytes back, as the iPad's port would; one thread per connection so
// that a connection still closing never delays the next.
class EchoServer {
public:
    EchoServer() {
        auto [listener, port] = POSIXSocket::listenLoopback(0, 64);
        listener_ = listener;
        port_ = port;
        thread_ = std::thread([this] {
            try {
                for (;;) {
                    auto connection = listener_->acceptConnection();
                    std::thread([connection] {
                        try {
                            for (;;) {
                                connection->sendAll(connection->receiveChunk(4096));
                            }
                        } catch (const DisplayTransportError&) {
                        }
                    }).detach();
                }
            } catch (const DisplayTransportError&) {
            }
        });
    }
    ~EchoServer() {
        listener_->close();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::shared_ptr<POSIXSocket> listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct Fixture {
    Fixture() : daemon(socketPath()) {
        daemon.attach(fake::FakeDevice{deviceID, "bench"});
        daemon.routePort(deviceID, devicePort, echo.port());
    }
    static std::string socketPath() {
        char pattern[] = "/tmp/swbench-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        return std::string(dir ? dir : "/tmp") + "/usbmuxd";
    }
    EchoServer echo;
    fake::FakeUSBMuxd daemon;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const std::vector<std::uint8_t> message(32, 0x42);

void roundTrip(POSIXSocket& socket) {
    socket.sendAll(message);
    benchmark::DoNotOptimize(socket.receiveExactly(static_cast<std::ptrdiff_t>(message.size())));
}

void BM_DirectLoopbackConnect(benchmark::State& state) {
    const std::uint16_t port = fixture().echo.port();
    for (auto _ : state) {
        auto socket = POSIXSocket::connectTCPLoopback(port);
        roundTrip(*socket);
        socket->close();
    }
}
BENCHMARK(BM_DirectLoopbackConnect)->UseRealTime();

void BM_USBMuxConnect(benchmark::State& state) {
    USBMuxClient client(fixture().daemon.socketPath());
    for (auto _ : state) {
        auto socket = client.connectToDevice(deviceID, devicePort);
        roundTrip(*socket);
        socket->close();
    }
}
BENCHMARK(BM_USBMuxConnect)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto direct = reporter.times.find("BM_DirectLoopbackConnect/real_time");
    const auto muxed = reporter.times.find("BM_USBMuxConnect/real_time");
    if (direct != reporter.times.end() && muxed != reporter.times.end() && direct->second > 0) {
        const double ratio = muxed->second / direct->second;
        std::printf("usbmuxd connect / direct connect: %.2fx (goal: at most 3x) %s\n", ratio,
                    ratio <= 3.0 ? "ok" : "OVER");
    }
    benchmark::Shutdown();
    return 0;
}
