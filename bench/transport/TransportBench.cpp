// Opening a device connection through usbmuxd (here fake-usbmuxd and its TCP splice) and one
// small round trip on it, against a direct loopback TCP connect doing the same. The daemon hop
// should cost at most 3x the direct connect; the ratio is printed at the end, for the quiet
// machine and under the benchmark's own load (busy loops on all cores but two), side by side.
// --load=quiet|loaded|both picks the conditions (both by default), --busy-threads=N the size
// of the load; the Google Benchmark switches work as usual.

#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "support/BusyLoad.hpp"
#include "support/LoadMode.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxClient.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using slatewick::transport::POSIXSocket;
using slatewick::transport::USBMuxClient;
namespace fake = slatewick::fakeusbmuxd;

constexpr std::uint16_t devicePort = 24360;
constexpr std::int64_t deviceID = 1;

// Echoes each connection's bytes back, as the iPad's port would, from one thread that waits on
// all connections at once. The iPad does its share on its own processor; here it runs on the
// host's, so it must cost both paths the same and little: a thread started per connection
// would wait for a free core on a busy machine, often a whole scheduler tick, and that wait,
// not the connect, would be what both paths measure.
class EchoServer {
public:
    EchoServer() {
        auto [listener, port] = POSIXSocket::listenLoopback(0, 64);
        listener_ = listener;
        port_ = port;
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            throw std::runtime_error("echo server: pipe failed");
        }
        thread_ = std::thread([this] { run(); });
    }
    ~EchoServer() {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
        thread_.join();
        listener_->close();
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    std::uint16_t port() const { return port_; }

private:
    void run() {
        std::vector<pollfd> fds{{listener_->descriptor(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        std::vector<std::uint8_t> buffer(4096);
        while (::poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR) {
            if (fds[1].revents != 0) {
                break;
            }
            for (std::size_t i = 2; i < fds.size();) {
                if (fds[i].revents == 0) {
                    ++i;
                    continue;
                }
                const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (n > 0 && ::send(fds[i].fd, buffer.data(), static_cast<std::size_t>(n),
                                    MSG_NOSIGNAL) == n) {
                    fds[i++].revents = 0;
                    continue;
                }
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
            if (fds[0].revents & POLLIN) {
                const int connection = ::accept4(fds[0].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    const int one = 1;
                    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    fds.push_back({connection, POLLIN, 0});
                }
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            ::close(fds[i].fd);
        }
    }

    std::shared_ptr<POSIXSocket> listener_;
    std::uint16_t port_ = 0;
    int wake_[2] = {-1, -1};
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
// Each figure is the median of this many runs; their spread shows how noisy the machine was.
constexpr int repetitions = 5;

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
BENCHMARK(BM_DirectLoopbackConnect)->UseRealTime()->Repetitions(repetitions);

void BM_USBMuxConnect(benchmark::State& state) {
    USBMuxClient client(fixture().daemon.socketPath());
    for (auto _ : state) {
        auto socket = client.connectToDevice(deviceID, devicePort);
        roundTrip(*socket);
        socket->close();
    }
}
BENCHMARK(BM_USBMuxConnect)->UseRealTime()->Repetitions(repetitions);

// Keeps the per-run real times of every benchmark, for the medians and spreads of the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }
    std::map<std::string, std::vector<double>> times;
};

struct Spread {
    double median = 0, low = 0, high = 0;
};

std::optional<Spread> spreadOf(const RatioReporter& reporter, const std::string& name) {
    const auto found = reporter.times.find(name);
    if (found == reporter.times.end() || found->second.empty()) {
        return std::nullopt;
    }
    auto values = found->second;
    std::sort(values.begin(), values.end());
    return Spread{values[values.size() / 2], values.front(), values.back()};
}

} // namespace

int main(int argc, char** argv) {
    const auto load = slatewick::bench::LoadOptions::take(argc, argv);
    if (load.error) {
        std::fprintf(stderr, "transport_bench: %s\n", load.error->c_str());
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    struct Result {
        slatewick::bench::LoadMode mode;
        std::optional<Spread> direct, muxed;
    };
    std::vector<Result> results;
    for (const auto mode : load.modes) {
        std::optional<slatewick::bench::BusyLoad> busy;
        if (mode == slatewick::bench::LoadMode::loaded) {
            busy.emplace(load.busyThreads);
            std::printf("--- loaded (%u busy threads)\n", busy->threadCount());
        } else {
            std::printf("--- quiet\n");
        }
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        results.push_back({mode, spreadOf(reporter, "BM_DirectLoopbackConnect"),
                           spreadOf(reporter, "BM_USBMuxConnect")});
    }
    std::printf("\nusbmuxd connect / direct connect, median of %d runs (range in us)\n",
                repetitions);
    for (const auto& result : results) {
        if (!result.direct || !result.muxed || result.direct->median <= 0) {
            continue;
        }
        const double ratio = result.muxed->median / result.direct->median;
        std::printf("  %-7s direct %7.1f us (%.0f-%.0f)  usbmuxd %7.1f us (%.0f-%.0f)  "
                    "ratio %.2fx (goal: at most 3x) %s\n",
                    slatewick::bench::loadModeName(result.mode), result.direct->median / 1e3,
                    result.direct->low / 1e3, result.direct->high / 1e3, result.muxed->median / 1e3,
                    result.muxed->low / 1e3, result.muxed->high / 1e3, ratio,
                    ratio <= 3.0 ? "ok" : "OVER");
    }
    benchmark::Shutdown();
    return 0;
}
