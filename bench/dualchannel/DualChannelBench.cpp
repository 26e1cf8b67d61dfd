// Dual-channel figures against plain loopback baselines measured in the same run:
//   1. video throughput, client -> fake-usbmuxd -> sim-ipad, 200 KB frames, vs a plain TCP
//      write loop of the same bytes (goal >= 0.7x);
//   2. ping round trips answered on the client's fast path, p50/p99 over 10,000, vs a plain TCP
//      echo (goal p99 <= 2x);
//   3. a 240 Hz x 8 s pencil flood against a slowed consumer: inbox size and newest sample.
// Arguments name the sections to run (throughput, roundtrip, flood); none runs all three.

#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/Clock.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "transport/DisplayTransportPorts.hpp"
#include "transport/DualChannelClient.hpp"
#include "transport/USBMuxClient.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace slatewick;
using Clock = std::chrono::steady_clock;

constexpr std::size_t frameBytes = 200'000;
constexpr std::size_t frameCount = 1000;
constexpr std::size_t roundTrips = 10'000;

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

// Plain TCP on 127.0.0.1 for the baselines.
struct PlainPair {
    int listener = -1, a = -1, b = -1;
    PlainPair() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("baseline listener failed");
        }
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("baseline connect failed");
        }
        b = ::accept(listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~PlainPair() {
        for (int fd : {a, b, listener}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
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
        ipad->registerWith(daemon, 1);
        if (viaUSB) {
            usbmux = std::make_unique<transport::USBMuxClient>(daemon.socketPath());
            client = transport::DualChannelClient::connectOverUSB(
                *usbmux, 1, transport::DisplayTransportPorts::control,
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

double sessionThroughputSeconds(std::uint64_t& dropped, bool viaUSB) {
    Rig rig({}, viaUSB);
    // Frames are made up front: the encoder hands over frames it no longer needs.
    std::vector<protocol::VideoFramePacket> frames(frameCount);
    for (std::size_t i = 0; i < frameCount; ++i) {
        frames[i].frameSeq = i + 1;
        frames[i].flags = protocol::VideoFrameFlags::keyframe;
        frames[i].payload.assign(frameBytes, 0x5a);
    }
    const auto started = Clock::now();
    for (auto& frame : frames) {
        // A producer that keeps up with the channel never makes the queue evict.
        while (rig.client->pendingVideoFrames() >= 2) {
            std::this_thread::yield();
        }
        rig.client->sendVideoFrame(std::move(frame));
    }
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
    std::vector<protocol::VideoFramePacket> frames(frameCount);
    for (std::size_t i = 0; i < frameCount; ++i) {
        frames[i].frameSeq = i + 1;
        frames[i].flags = protocol::VideoFrameFlags::keyframe;
        frames[i].payload.assign(frameBytes, 0x5a);
    }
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
    for (auto& frame : frames) {
        while (client->pendingVideoFrames() >= 2) {
            std::this_thread::yield();
        }
        client->sendVideoFrame(std::move(frame));
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    client->stop();
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void throughput() {
    std::vector<double> plain, session, direct, raw;
    std::uint64_t dropped = 0;
    for (int run = 0; run < 5; ++run) {
        plain.push_back(plainThroughputSeconds());
        std::uint64_t d = 0;
        session.push_back(sessionThroughputSeconds(d, true));
        dropped += d;
        direct.push_back(sessionThroughputSeconds(d, false));
        dropped += d;
        raw.push_back(rawReaderThroughputSeconds());
    }
    const double bytes = static_cast<double>(frameCount * frameBytes);
    const double plainRate = bytes / median(plain) / 1e6;
    const double sessionRate = bytes / median(session) / 1e6;
    const double directRate = bytes / median(direct) / 1e6;
    const double rawRate = bytes / median(raw) / 1e6;
    std::printf("video throughput, %zu x %zu B frames (median of 5)\n", frameCount, frameBytes);
    std::printf("  plain loopback TCP loop        %8.1f MB/s  (same 256 KiB socket buffers)\n",
                plainRate);
    std::printf("  client -> raw reader, loopback %8.1f MB/s  ratio %.2fx\n", rawRate,
                rawRate / plainRate);
    std::printf("  client -> sim, loopback        %8.1f MB/s  ratio %.2fx\n", directRate,
                directRate / plainRate);
    // The fake daemon adds a second hop (a Unix socket and a copy through its splice thread).
    std::printf("  client -> fake-usbmuxd -> sim  %8.1f MB/s  (evicted %llu)\n", sessionRate,
                static_cast<unsigned long long>(dropped));
    std::printf("  ratio %.2fx  (goal >= 0.70x)  %s\n\n", sessionRate / plainRate,
                sessionRate / plainRate >= 0.7 ? "met" : "NOT MET");
}

struct Percentiles {
    double p50, p99;
};

Percentiles percentiles(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
    };
    return {at(0.50), at(0.99)};
}

Percentiles plainEcho() {
    PlainPair pair;
    std::thread echo([&] {
        std::uint8_t ping[26], pong[34] = {};
        try {
            for (std::size_t i = 0; i < roundTrips; ++i) {
                receiveFully(pair.b, ping, sizeof ping);
                sendFully(pair.b, pong, sizeof pong);
            }
        } catch (const std::exception&) {
        }
    });
    std::vector<double> micros;
    micros.reserve(roundTrips);
    std::uint8_t ping[26] = {}, pong[34];
    for (std::size_t i = 0; i < roundTrips; ++i) {
        const auto started = Clock::now();
        sendFully(pair.a, ping, sizeof ping);
        receiveFully(pair.a, pong, sizeof pong);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    echo.join();
    return percentiles(micros);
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
    auto client = rig.client;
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
// receive loop, the fast callback and the control writer's queue.
Percentiles rawPeerPings() {
    auto [controlListener, controlPort] = transport::POSIXSocket::listenLoopback(0, 8);
    auto [videoListener, videoPort] = transport::POSIXSocket::listenLoopback(0, 8);
    auto client = transport::DualChannelClient::connectLoopback(controlPort, videoPort, 2);
    auto control = controlListener->acceptConnection();
    auto video = videoListener->acceptConnection();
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
    std::vector<double> micros;
    micros.reserve(roundTrips);
    for (std::uint64_t seq = 1; seq <= roundTrips; ++seq) {
        const auto frame = protocol::encodeMessage(protocol::PingPacket{seq, 0});
        const auto started = Clock::now();
        control->sendAll(frame);
        const auto pong = control->receiveExactly(34);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        const auto answer = protocol::decodeMessageData(pong);
        const auto* packet = answer.getIf<protocol::PongPacket>();
        if (!packet || packet->seq != seq) {
            throw std::runtime_error("unexpected answer to ping");
        }
    }
    client->stop();
    return percentiles(micros);
}

void roundTrip() {
    const auto plain = plainEcho();
    const auto raw = rawPeerPings();
    const auto direct = sessionPings(false);
    const auto usb = sessionPings(true);
    std::printf("control round trip, %zu pings answered on the fast path\n", roundTrips);
    std::printf("  plain loopback TCP echo        p50 %7.1f us  p99 %7.1f us\n", plain.p50,
                plain.p99);
    std::printf("  raw peer -> client, loopback   p50 %7.1f us  p99 %7.1f us  p99 ratio %.2fx\n",
                raw.p50, raw.p99, raw.p99 / plain.p99);
    std::printf("  sim -> client, loopback        p50 %7.1f us  p99 %7.1f us  p99 ratio %.2fx\n",
                direct.p50, direct.p99, direct.p99 / plain.p99);
    std::printf("  sim -> client, fake-usbmuxd    p50 %7.1f us  p99 %7.1f us  p99 ratio %.2fx\n",
                usb.p50, usb.p99, usb.p99 / plain.p99);
    // The sim-ipad rows add the simulated iPad's own queues and threads on top of the host's.
    std::printf("  goal p99 <= 2x the plain echo (host path, raw peer): %s\n\n",
                raw.p99 <= 2 * plain.p99 ? "met" : "NOT MET");
}

void pencilFlood() {
    const std::size_t samples = 240 * 8;
    Rig rig({});
    std::atomic<bool> flooding{true};
    std::size_t pushed = 0;
    std::thread producer([&] {
        pushed = rig.ipad->floodPencilMotion(samples, std::chrono::microseconds(1'000'000 / 240));
        rig.ipad->sendSessionStopped();
        flooding = false;
    });
    std::size_t delivered = 0, maxQueued = 0;
    std::uint64_t newestSeq = 0;
    bool inOrder = true;
    auto stream = rig.client->messages();
    while (auto message = stream.next()) {
        maxQueued = std::max(maxQueued, rig.client->queuedMessageCount() + 1);
        if (const auto* sample = message->getIf<protocol::PencilInputPacket>()) {
            inOrder = inOrder && sample->seq > newestSeq;
            newestSeq = sample->seq;
            ++delivered;
            // The consumer handles 100 samples a second: slower than the iPad sends them.
            std::this_thread::sleep_for(10ms);
        }
    }
    producer.join();
    const bool failed = rig.client->sessionFailure().has_value();
    std::printf("pencil flood, 240 Hz x 8 s of move samples, consumer at 100 Hz\n");
    std::printf("  pushed %zu, delivered %zu, coalesced %zu\n", pushed, delivered,
                pushed - delivered);
    std::printf("  most entries waiting %zu (limit 512; coalescing from 64)\n", maxQueued);
    std::printf("  newest sample delivered last: seq %llu of %zu, in order %s, session %s\n",
                static_cast<unsigned long long>(newestSeq), pushed, inOrder ? "yes" : "no",
                failed ? "FAILED" : "ended cleanly");
}

} // namespace

int main(int argc, char** argv) {
    const auto wanted = [&](std::string_view name) {
        if (argc < 2) {
            return true;
        }
        for (int i = 1; i < argc; ++i) {
            if (name == argv[i]) {
                return true;
            }
        }
        return false;
    };
    try {
        if (wanted("throughput")) {
            throughput();
        }
        if (wanted("roundtrip")) {
            roundTrip();
        }
        if (wanted("flood")) {
            pencilFlood();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "dual_channel_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
