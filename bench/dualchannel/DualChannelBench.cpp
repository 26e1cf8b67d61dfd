// Dual-channel figures against plain baselines measured in the same run, each on the quiet
// machine and under the benchmark's own load (busy loops on all cores but two), side by side:
//   1. video throughput, client -> fake-usbmuxd -> sim-ipad, 200 KB frames, vs a plain TCP
//      write loop of the same bytes (goal >= 0.7x);
//   2. ping round trips answered on the client's fast path, p50/p99 over 10,000 a round, vs a
//      plain echo over the same kind of connection (goal p99 <= 2x);
//   3. a 240 Hz x 8 s pencil flood against a slowed consumer: inbox size and newest sample.
// Arguments name the sections to run (throughput, roundtrip, flood); none runs all three.
// --load=quiet|loaded|both picks the conditions (both by default), --busy-threads=N the size
// of the load, --rounds=N how many rounds the round-trip figures take their medians over.

#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/Clock.hpp"
#include "protocol/WireFrameDecoder.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/BusyLoad.hpp"
#include "support/LoadMode.hpp"
#include "transport/DisplayTransportPorts.hpp"
#include "transport/DualChannelClient.hpp"
#include "transport/USBMuxClient.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace slatewick;
using bench::LoadMode;
using Clock = std::chrono::steady_clock;

constexpr std::size_t frameBytes = 200'000;
constexpr std::size_t frameCount = 1000;
constexpr std::size_t roundTrips = 10'000;
constexpr std::int64_t deviceID = 1;
// A ping frame and a pong frame on the wire: what the plain echoes move per round trip.
constexpr std::size_t pingBytes = 26;
constexpr std::size_t pongBytes = 34;

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/swb-XXXXXX";
        if (!::mkdtemp(pattern)) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Plain TCP on 127.0.0.1 for the baselines.
struct PlainListener {
    int fd = -1;
    std::uint16_t port = 0;
    PlainListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("baseline listener failed");
        }
        port = ntohs(address.sin_port);
    }
    ~PlainListener() { ::close(fd); }
    int accept() const {
        const int accepted = ::accept(fd, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return accepted;
    }
};

struct PlainPair {
    int a = -1, b = -1;
    PlainPair() {
        PlainListener listener;
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("baseline connect failed");
        }
        const int one = 1;
        ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        b = listener.accept();
    }
    ~PlainPair() {
        ::close(a);
        ::close(b);
    }
};

void sendFully(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("baseline send failed");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void receiveFully(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            throw std::runtime_error("baseline receive failed");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// --- video throughput -------------------------------------------------------------------------

double plainThroughputSeconds() {
    PlainPair pair;
    // The video channel's socket buffers are fixed at 256 KiB (which also turns off the
    // kernel's buffer autotuning); the baseline gets the same.
    const int size = transport::DualChannelClient::videoSocketBufferSize;
    for (int fd : {pair.a, pair.b}) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // The same bytes a video frame message of this size puts on the wire.
    const std::size_t messageBytes = 10 + 38 + frameBytes;
    std::vector<std::uint8_t> message(messageBytes, 0x5a);
    const auto started = Clock::now();
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(65536);
        std::size_t left = messageBytes * frameCount;
        while (left > 0) {
            const ssize_t n = ::recv(pair.b, buffer.data(), std::min(left, buffer.size()), 0);
            if (n <= 0) {
                return;
            }
            left -= static_cast<std::size_t>(n);
        }
    });
    for (std::size_t i = 0; i < frameCount; ++i) {
        sendFully(pair.a, message.data(), message.size());
    }
    reader.join();
    return std::chrono::duration<double>(Clock::now() - started).count();
}

struct Rig {
    TempDir dir;
    fakeusbmuxd::FakeUSBMuxd daemon{dir.path + "/usbmuxd"};
    std::unique_ptr<simipad::SimIPad> ipad;
    std::unique_ptr<transport::USBMuxClient> usbmux;
    std::shared_ptr<transport::DualChannelClient> client;

    explicit Rig(simipad::SimIPadOptions options, bool viaUSB = true) {
        options.recordMessages = false;
        ipad = std::make_unique<simipad::SimIPad>(std::move(options));
        ipad->registerWith(daemon, deviceID);
        if (viaUSB) {
            usbmux = std::make_unique<transport::USBMuxClient>(daemon.socketPath());
            client = transport::DualChannelClient::connectOverUSB(
                *usbmux, deviceID, transport::DisplayTransportPorts::control,
                transport::DisplayTransportPorts::video, 2,
                protocol::WorkspaceConfigSyncPacket{"{}"});
        } else {
            client = transport::DualChannelClient::connectLoopback(ipad->controlPort(),
                                                                   ipad->videoPort(), 2);
        }
        if (!ipad->waitForConnected(1, 5s)) {
            throw std::runtime_error("sim-ipad did not see the host connect");
        }
    }
    ~Rig() {
        client->stop();
        ipad->stop();
    }
};

std::vector<protocol::VideoFramePacket> makeFrames() {
    // Frames are made up front: the encoder hands over frames it no longer needs.
    std::vector<protocol::VideoFramePacket> frames(frameCount);
    for (std::size_t i = 0; i < frameCount; ++i) {
        frames[i].frameSeq = i + 1;
        frames[i].flags = protocol::VideoFrameFlags::keyframe;
        frames[i].payload.assign(frameBytes, 0x5a);
    }
    return frames;
}

void feed(transport::DualChannelClient& client, std::vector<protocol::VideoFramePacket>& frames) {
    for (auto& frame : frames) {
        // A producer that keeps up with the channel never makes the queue evict.
        while (client.pendingVideoFrames() >= 2) {
            std::this_thread::yield();
        }
        client.sendVideoFrame(std::move(frame));
    }
}

double sessionThroughputSeconds(std::uint64_t& dropped, bool viaUSB) {
    Rig rig({}, viaUSB);
    auto frames = makeFrames();
    const auto started = Clock::now();
    feed(*rig.client, frames);
    if (!rig.ipad->waitForFrames(frameCount, 60s)) {
        throw std::runtime_error("frames did not arrive");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    dropped = rig.client->droppedVideoFrames();
    return seconds;
}

// The client against a peer that only drains the video channel, as the baseline's reader does:
// what the client's framing, queue and write loop cost on their own.
double rawReaderThroughputSeconds() {
    auto [controlListener, controlPort] = transport::POSIXSocket::listenLoopback(0, 8);
    auto [videoListener, videoPort] = transport::POSIXSocket::listenLoopback(0, 8);
    auto client = transport::DualChannelClient::connectLoopback(controlPort, videoPort, 2);
    auto control = controlListener->acceptConnection();
    auto video = videoListener->acceptConnection();
    const int fd = video->descriptor();
    auto frames = makeFrames();
    const std::size_t total = frameCount * (10 + 38 + frameBytes);
    const auto started = Clock::now();
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(65536);
        std::size_t left = total;
        while (left > 0) {
            const ssize_t n = ::recv(fd, buffer.data(), std::min(left, buffer.size()), 0);
            if (n <= 0) {
                return;
            }
            left -= static_cast<std::size_t>(n);
        }
    });
    feed(*client, frames);
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    client->stop();
    return seconds;
}

struct ThroughputFigures {
    double plain = 0, raw = 0, direct = 0, session = 0; // MB/s
    std::uint64_t dropped = 0;
};

ThroughputFigures throughput() {
    std::vector<double> plain, session, direct, raw;
    ThroughputFigures figures;
    for (int run = 0; run < 5; ++run) {
        plain.push_back(plainThroughputSeconds());
        std::uint64_t d = 0;
        session.push_back(sessionThroughputSeconds(d, true));
        figures.dropped += d;
        direct.push_back(sessionThroughputSeconds(d, false));
        figures.dropped += d;
        raw.push_back(rawReaderThroughputSeconds());
    }
    const double bytes = static_cast<double>(frameCount * frameBytes);
    figures.plain = bytes / median(plain) / 1e6;
    figures.session = bytes / median(session) / 1e6;
    figures.direct = bytes / median(direct) / 1e6;
    figures.raw = bytes / median(raw) / 1e6;
    return figures;
}

// --- control round trips ----------------------------------------------------------------------

struct Percentiles {
    double p50 = 0, p99 = 0;
};

Percentiles percentiles(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    return {at(0.50), at(0.99)};
}

// Pings of ping-frame size from `fd`, each answered with pong-frame bytes by `answer` on a
// thread of its own: the least any echo over that kind of connection can cost.
Percentiles plainEcho(int fd, int answer) {
    std::thread echo([answer] {
        std::uint8_t ping[pingBytes], pong[pongBytes] = {};
        try {
            for (std::size_t i = 0; i < roundTrips; ++i) {
                receiveFully(answer, ping, sizeof ping);
                sendFully(answer, pong, sizeof pong);
            }
        } catch (const std::exception&) {
        }
    });
    std::vector<double> micros;
    micros.reserve(roundTrips);
    std::uint8_t ping[pingBytes] = {}, pong[pongBytes];
    for (std::size_t i = 0; i < roundTrips; ++i) {
        const auto started = Clock::now();
        sendFully(fd, ping, sizeof ping);
        receiveFully(fd, pong, sizeof pong);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    echo.join();
    return percentiles(micros);
}

Percentiles plainLoopbackEcho() {
    PlainPair pair;
    return plainEcho(pair.a, pair.b);
}

// The same echo, but connected through fake-usbmuxd as the host's channels are: what the
// daemon's relay adds on its own.
Percentiles plainRelayedEcho() {
    TempDir dir;
    fakeusbmuxd::FakeUSBMuxd daemon(dir.path + "/usbmuxd");
    PlainListener listener;
    daemon.attach(fakeusbmuxd::FakeDevice{deviceID, "bench"});
    daemon.routePort(deviceID, transport::DisplayTransportPorts::control, listener.port);
    transport::USBMuxClient usbmux(daemon.socketPath());
    auto socket = usbmux.connectToDevice(deviceID, transport::DisplayTransportPorts::control);
    const int answer = listener.accept();
    const auto figures = plainEcho(socket->descriptor(), answer);
    ::close(answer);
    socket->close();
    return figures;
}

// The fast-path answer the coordinator gives: a pong written from the control read thread.
void answerPingsOnFastPath(const std::shared_ptr<transport::DualChannelClient>& client) {
    client->setOnFastControlMessage([weak = std::weak_ptr(client)](const auto& message) {
        const auto* ping = message.template getIf<protocol::PingPacket>();
        auto self = weak.lock();
        if (!ping || !self) {
            return false;
        }
        self->send(protocol::PongPacket{ping->seq, ping->clientTimestampNs,
                                        platform::Clock::system().uptimeNow()});
        return true;
    });
}

Percentiles sessionPings(bool viaUSB) {
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t answered = 0;
    simipad::SimIPadOptions options;
    options.onMessage = [&](const protocol::DisplayMessage& message) {
        if (const auto* pong = message.getIf<protocol::PongPacket>()) {
            std::lock_guard guard(lock);
            answered = pong->seq;
            changed.notify_all();
        }
    };
    Rig rig(options, viaUSB);
    answerPingsOnFastPath(rig.client);
    std::vector<double> micros;
    micros.reserve(roundTrips);
    for (std::uint64_t seq = 1; seq <= roundTrips; ++seq) {
        const auto started = Clock::now();
        rig.ipad->sendPing(seq, 0);
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, 5s, [&] { return answered == seq; })) {
            throw std::runtime_error("ping was not answered");
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    return percentiles(micros);
}

// The iPad's side played by raw sockets, so that only the host's path is measured: its
// receive loop, the fast callback and the control writer. Through fake-usbmuxd the first
// frame the peer reads is the workspace document the client sends first.
Percentiles rawPeerPings(bool viaUSB) {
    auto [controlListener, controlPort] = transport::POSIXSocket::listenLoopback(0, 8);
    auto [videoListener, videoPort] = transport::POSIXSocket::listenLoopback(0, 8);
    std::optional<TempDir> dir;
    std::optional<fakeusbmuxd::FakeUSBMuxd> daemon;
    std::shared_ptr<transport::DualChannelClient> client;
    if (viaUSB) {
        dir.emplace();
        daemon.emplace(dir->path + "/usbmuxd");
        daemon->attach(fakeusbmuxd::FakeDevice{deviceID, "bench"});
        daemon->routePort(deviceID, transport::DisplayTransportPorts::control, controlPort);
        daemon->routePort(deviceID, transport::DisplayTransportPorts::video, videoPort);
        transport::USBMuxClient usbmux(daemon->socketPath());
        client = transport::DualChannelClient::connectOverUSB(
            usbmux, deviceID, transport::DisplayTransportPorts::control,
            transport::DisplayTransportPorts::video, 2, protocol::WorkspaceConfigSyncPacket{"{}"});
    } else {
        client = transport::DualChannelClient::connectLoopback(controlPort, videoPort, 2);
    }
    auto control = controlListener->acceptConnection();
    auto video = videoListener->acceptConnection();
    answerPingsOnFastPath(client);
    protocol::WireFrameDecoder decoder;
    std::vector<std::uint8_t> buffer(4096);
    const auto nextPong = [&]() -> std::uint64_t {
        for (;;) {
            while (auto frame = decoder.nextFrame()) {
                const auto answer = protocol::decodeMessage(std::move(*frame));
                if (const auto* pong = answer.getIf<protocol::PongPacket>()) {
                    return pong->seq;
                }
            }
            decoder.appendBytes(std::span(buffer).first(control->receiveInto(buffer)));
        }
    };
    std::vector<double> micros;
    micros.reserve(roundTrips);
    for (std::uint64_t seq = 1; seq <= roundTrips; ++seq) {
        const auto frame = protocol::encodeMessage(protocol::PingPacket{seq, 0});
        const auto started = Clock::now();
        control->sendAll(frame);
        const std::uint64_t answered = nextPong();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        if (answered != seq) {
            throw std::runtime_error("unexpected answer to ping");
        }
    }
    client->stop();
    return percentiles(micros);
}

struct RoundTripRow {
    const char* label;
    std::function<Percentiles()> measure;
    // The row this one is compared with; none for a baseline.
    std::optional<std::size_t> baseline;
};

const std::vector<RoundTripRow>& roundTripRows() {
    static const std::vector<RoundTripRow> rows{
        {"plain TCP echo, loopback", plainLoopbackEcho, std::nullopt},
        {"plain TCP echo, fake-usbmuxd", plainRelayedEcho, std::nullopt},
        {"raw peer -> client, loopback", [] { return rawPeerPings(false); }, 0},
        {"raw peer -> client, fake-usbmuxd", [] { return rawPeerPings(true); }, 1},
        {"sim -> client, loopback", [] { return sessionPings(false); }, 0},
        {"sim -> client, fake-usbmuxd", [] { return sessionPings(true); }, 1},
    };
    return rows;
}

struct RoundTripFigure {
    double p50 = 0, p99 = 0, p99Low = 0, p99High = 0;
};

// Every row once per round, so that a change in the machine's background load meets all rows
// alike; each figure is the median over the rounds.
std::vector<RoundTripFigure> roundTrip(int rounds) {
    const auto& rows = roundTripRows();
    std::vector<std::vector<double>> p50(rows.size()), p99(rows.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto figures = rows[i].measure();
            p50[i].push_back(figures.p50);
            p99[i].push_back(figures.p99);
        }
    }
    std::vector<RoundTripFigure> figures;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto [low, high] = std::minmax_element(p99[i].begin(), p99[i].end());
        figures.push_back({median(p50[i]), median(p99[i]), *low, *high});
    }
    return figures;
}

// --- pencil flood -----------------------------------------------------------------------------

struct FloodFigures {
    std::size_t pushed = 0, delivered = 0, maxQueued = 0;
    std::uint64_t newestSeq = 0;
    bool inOrder = true;
    // Why the session failed; empty when it ended cleanly.
    std::string failure;
};

FloodFigures pencilFlood() {
    const std::size_t samples = 240 * 8;
    Rig rig({});
    FloodFigures figures;
    std::thread producer([&] {
        figures.pushed =
            rig.ipad->floodPencilMotion(samples, std::chrono::microseconds(1'000'000 / 240));
        try {
            rig.ipad->sendSessionStopped();
        } catch (const std::exception&) {
            // The session has already ended (the figures say how); nothing is left to stop.
        }
    });
    auto stream = rig.client->messages();
    while (auto message = stream.next()) {
        figures.maxQueued = std::max(figures.maxQueued, rig.client->queuedMessageCount() + 1);
        if (const auto* sample = message->getIf<protocol::PencilInputPacket>()) {
            figures.inOrder = figures.inOrder && sample->seq > figures.newestSeq;
            figures.newestSeq = sample->seq;
            ++figures.delivered;
            // The consumer handles 100 samples a second: slower than the iPad sends them.
            std::this_thread::sleep_for(10ms);
        }
    }
    producer.join();
    if (const auto failure = rig.client->sessionFailure()) {
        figures.failure =
            std::visit([](const auto& error) { return std::string(error.what()); }, *failure);
    }
    return figures;
}

// --- reporting --------------------------------------------------------------------------------

template <typename Figures> struct Measured {
    LoadMode mode;
    Figures figures;
};

template <typename Figures>
std::vector<Measured<Figures>> underEachLoad(const bench::LoadOptions& load,
                                             const std::function<Figures()>& measure) {
    std::vector<Measured<Figures>> results;
    for (const LoadMode mode : load.modes) {
        std::optional<bench::BusyLoad> busy;
        if (mode == LoadMode::loaded) {
            busy.emplace(load.busyThreads);
        }
        results.push_back({mode, measure()});
    }
    return results;
}

template <typename Figures>
void printHeader(const char* title, const std::vector<Measured<Figures>>& results,
                 const bench::LoadOptions& load, int width) {
    std::printf("%s\n  %-34s", title, "");
    for (const auto& result : results) {
        std::string heading = bench::loadModeName(result.mode);
        if (result.mode == LoadMode::loaded) {
            heading += " (" + std::to_string(load.busyThreads) + " busy threads)";
        }
        std::printf("  %-*s", width, heading.c_str());
    }
    std::printf("\n");
}

const char* verdict(bool met) {
    return met ? "met" : "NOT MET";
}

void printThroughput(const std::vector<Measured<ThroughputFigures>>& results,
                     const bench::LoadOptions& load) {
    char title[128];
    std::snprintf(title, sizeof title, "video throughput, %zu x %zu B frames (median of 5)",
                  frameCount, frameBytes);
    printHeader(title, results, load, 26);
    const auto row = [&](const char* label, double ThroughputFigures::*field, bool ratio) {
        std::printf("  %-34s", label);
        for (const auto& result : results) {
            const double rate = result.figures.*field;
            char cell[64];
            if (ratio) {
                std::snprintf(cell, sizeof cell, "%8.1f MB/s  %5.2fx", rate,
                              rate / result.figures.plain);
            } else {
                std::snprintf(cell, sizeof cell, "%8.1f MB/s", rate);
            }
            std::printf("  %-26s", cell);
        }
        std::printf("\n");
    };
    // The plain loop has the same 256 KiB socket buffers as the video channel.
    row("plain loopback TCP loop", &ThroughputFigures::plain, false);
    row("client -> raw reader, loopback", &ThroughputFigures::raw, true);
    row("client -> sim, loopback", &ThroughputFigures::direct, true);
    // The fake daemon adds a second hop (a Unix socket and a copy through its splice thread).
    row("client -> fake-usbmuxd -> sim", &ThroughputFigures::session, true);
    std::printf("  %-34s", "evicted frames");
    for (const auto& result : results) {
        std::printf("  %-26llu", static_cast<unsigned long long>(result.figures.dropped));
    }
    std::printf("\n  %-34s", "goal >= 0.70x via fake-usbmuxd");
    for (const auto& result : results) {
        std::printf("  %-26s", verdict(result.figures.session >= 0.7 * result.figures.plain));
    }
    std::printf("\n\n");
}

// Whether a thread of this process may raise its priority, as the transport's threads of
// user-interactive quality of service try to: as root they may, as a desktop user usually
// not. The loaded figures depend on it.
bool threadsMayRaisePriority() {
    bool raised = false;
    std::thread([&] {
        raised = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -1) == 0;
    }).join();
    return raised;
}

void printRoundTrip(const std::vector<Measured<std::vector<RoundTripFigure>>>& results,
                    const bench::LoadOptions& load, int rounds) {
    char title[256];
    std::snprintf(title, sizeof title,
                  "control round trip, %zu pings a round, median of %d rounds; microseconds, "
                  "p99 range over the rounds,\nratio of p99 to the plain echo over the same "
                  "kind of connection",
                  roundTrips, rounds);
    printHeader(title, results, load, 40);
    std::printf("  (threads may raise their priority here: %s)\n",
                threadsMayRaisePriority() ? "yes" : "no");
    std::printf("  %-34s", "");
    for (std::size_t i = 0; i < results.size(); ++i) {
        std::printf("  %-40s", "   p50     p99 (range)          ratio");
    }
    std::printf("\n");
    const auto& rows = roundTripRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::printf("  %-34s", rows[i].label);
        for (const auto& result : results) {
            const auto& figure = result.figures[i];
            char cell[96];
            int used = std::snprintf(cell, sizeof cell, "%6.1f %7.1f (%.0f-%.0f)", figure.p50,
                                     figure.p99, figure.p99Low, figure.p99High);
            if (rows[i].baseline) {
                std::snprintf(cell + used, sizeof cell - static_cast<std::size_t>(used),
                              "%*s%5.2fx", std::max(1, 30 - used), "",
                              figure.p99 / result.figures[*rows[i].baseline].p99);
            }
            std::printf("  %-40s", cell);
        }
        std::printf("\n");
    }
    // The sim-ipad rows add the simulated iPad's own queues and threads on top of the host's;
    // the goal is the host's path against a raw peer.
    const std::pair<std::size_t, const char*> goals[] = {{2, "loopback"}, {3, "fake-usbmuxd"}};
    for (const auto& [host, over] : goals) {
        std::printf("  %-34s", ("goal 2x, host path, " + std::string(over)).c_str());
        for (const auto& result : results) {
            std::printf("  %-40s", verdict(result.figures[host].p99 <=
                                           2 * result.figures[*rows[host].baseline].p99));
        }
        std::printf("\n");
    }
    std::printf("\n");
}

void printFlood(const std::vector<Measured<FloodFigures>>& results,
                const bench::LoadOptions& load) {
    printHeader("pencil flood, 240 Hz x 8 s of move samples, consumer at 100 Hz", results, load,
                26);
    const auto row = [&](const char* label, const auto& cell) {
        std::printf("  %-34s", label);
        for (const auto& result : results) {
            std::printf("  %-26s", cell(result.figures).c_str());
        }
        std::printf("\n");
    };
    row("pushed / delivered / coalesced", [](const FloodFigures& f) {
        return std::to_string(f.pushed) + " / " + std::to_string(f.delivered) + " / " +
               std::to_string(f.pushed - f.delivered);
    });
    row("most entries waiting (limit 512)", [](const FloodFigures& f) {
        return std::to_string(f.maxQueued) + " (coalescing from 64)";
    });
    row("newest sample delivered last", [](const FloodFigures& f) {
        return "seq " + std::to_string(f.newestSeq) + (f.inOrder ? ", in order" : ", OUT OF ORDER");
    });
    row("session", [](const FloodFigures& f) {
        return f.failure.empty() ? std::string("ended cleanly") : "FAILED: " + f.failure;
    });
}

} // namespace

int main(int argc, char** argv) {
    const auto load = bench::LoadOptions::take(argc, argv);
    int rounds = 3;
    std::vector<std::string_view> sections;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--rounds=")) {
            const auto value = arg.substr(9);
            const auto [end, status] =
                std::from_chars(value.data(), value.data() + value.size(), rounds);
            if (status != std::errc() || end != value.data() + value.size() || rounds < 1) {
                std::fprintf(stderr, "dual_channel_bench: --rounds takes a positive number\n");
                return 2;
            }
        } else {
            sections.push_back(arg);
        }
    }
    if (load.error) {
        std::fprintf(stderr, "dual_channel_bench: %s\n", load.error->c_str());
        return 2;
    }
    const auto wanted = [&](std::string_view name) {
        return sections.empty() ||
               std::find(sections.begin(), sections.end(), name) != sections.end();
    };
    try {
        if (wanted("throughput")) {
            printThroughput(underEachLoad<ThroughputFigures>(load, throughput), load);
        }
        if (wanted("roundtrip")) {
            printRoundTrip(underEachLoad<std::vector<RoundTripFigure>>(
                               load, [rounds] { return roundTrip(rounds); }),
                           load, rounds);
        }
        if (wanted("flood")) {
            printFlood(underEachLoad<FloodFigures>(load, pencilFlood), load);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dual_channel_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
