// sim-ipad: a simulated iPad listening on two loopback ports for the host's dual channel.
//
//   sim-ipad [--control-port N] [--video-port N] [--identity ID | --no-identity]
//            [--screen WIDTHxHEIGHT] [--stroke MOVES] [--flood COUNT] [--pings COUNT]
//            [--stall-after FRAMES] [--close-video-after FRAMES] [--stop-after FRAMES]
//            [--duration SECONDS] [--no-decode] [--save-frame PATH [--save-frame-index N]]
//            [--standby identify|silent|refuse] [--drop-standby-after SECONDS]
//            [--workspace-patch JSON] [--workspace-patch-on-usr1 JSON]
//            [--line-preview-on-usr1 COLOR] [--keep-alive]
//
// Prints the bound ports, then runs until --duration passes, SIGINT or SIGTERM; the input and
// misbehaviour options act once per connection. Point fake-usbmuxd at the printed ports with
// --route ID:24360:CONTROL --route ID:24361:VIDEO. Decodes the video it receives (unless
// --no-decode) and prints what it received on exit: frame counts, the decoded frame rate and
// sizes, and the capture-to-decoded latency, which is right because the host runs on this
// machine's uptime clock too. --save-frame writes the last decoded picture of the last session
// (or its N-th) as a binary PPM. With --standby it also serves the host's standby links the
// way the iPad application does (sends its identity, stays silent or refuses them) and prints a
// host-control-port to route the device's port 24360 to instead; --drop-standby-after closes
// every standby link once that many seconds have passed.
// --screen is the screen size the identity reports (2732x2048 unless told), which the host
// streams at. --workspace-patch sends that workspace patch once per session, as the iPad's
// sidebar settings do; --workspace-patch-on-usr1 sends its patch each time SIGUSR1 arrives, so
// a caller decides when the iPad changes the workspace; --line-preview-on-usr1 likewise sends the
// iPad's line preview choice (on, in the colour of that raw value), which the host saves only
// once such changes settle. --keep-alive pings once a second, as the
// iPad application does, so the host's heartbeat never ends a session that just sits there. While
// running it prints a line when a session starts, when its first frame arrives and when it ends,
// and one for every workspace document and settings sync the host sends (the settings as raw wire
// values), so a caller can follow the session as it goes.

#include "sim-ipad/SimIPad.hpp"

#include "platform/Clock.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t patchRequested = 0;

extern "C" void onSignal(int) {
    interrupted = 1;
}

extern "C" void onPatchSignal(int) {
    patchRequested = 1;
}

struct Arguments {
    slatewick::simipad::SimIPadOptions options;
    std::optional<std::size_t> stroke;
    std::optional<std::size_t> flood;
    std::optional<std::size_t> pings;
    std::optional<std::uint64_t> stallAfter;
    std::optional<std::uint64_t> closeVideoAfter;
    std::optional<std::uint64_t> stopAfter;
    std::optional<double> duration;
    std::optional<std::string> saveFrame;
    std::optional<double> dropStandbyAfter;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> screen;
    std::optional<std::string> workspacePatch;
    std::optional<std::string> signalledWorkspacePatch;
    std::optional<std::uint64_t> signalledLinePreviewColor;
    bool keepAlive = false;
};

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr, "sim-ipad: %s\n", message);
    std::fprintf(
        stderr,
        "usage: sim-ipad [--control-port N] [--video-port N] [--identity ID | "
        "--no-identity] [--screen WIDTHxHEIGHT] [--stroke MOVES] [--flood COUNT] [--pings COUNT] "
        "[--stall-after FRAMES] [--close-video-after FRAMES] [--stop-after FRAMES] "
        "[--duration SECONDS] [--no-decode] [--save-frame PATH [--save-frame-index "
        "N]] [--standby identify|silent|refuse] [--drop-standby-after SECONDS] "
        "[--workspace-patch JSON] [--workspace-patch-on-usr1 JSON] "
        "[--line-preview-on-usr1 COLOR] [--keep-alive]\n");
    std::exit(2);
}

std::uint64_t number(const char* text, std::uint64_t max) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value > max) {
        usage("bad number");
    }
    return value;
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    a.options.decodeVideo = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--no-identity") {
            a.options.identity.reset();
            continue;
        }
        if (flag == "--keep-alive") {
            a.keepAlive = true;
            continue;
        }
        if (flag == "--no-decode") {
            a.options.decodeVideo = false;
            continue;
        }
        if (i + 1 >= argc) {
            usage("missing value");
        }
        const char* value = argv[++i];
        if (flag == "--control-port") {
            a.options.controlPort = static_cast<std::uint16_t>(number(value, 65535));
        } else if (flag == "--video-port") {
            a.options.videoPort = static_cast<std::uint16_t>(number(value, 65535));
        } else if (flag == "--identity") {
            a.options.identity = slatewick::protocol::DeviceIdentityPacket{value, 2732, 2048};
        } else if (flag == "--screen") {
            const std::string_view text = value;
            const auto x = text.find('x');
            if (x == std::string_view::npos) {
                usage("--screen takes WIDTHxHEIGHT");
            }
            const std::string width(text.substr(0, x));
            const std::string height(text.substr(x + 1));
            a.screen = {number(width.c_str(), UINT32_MAX), number(height.c_str(), UINT32_MAX)};
        } else if (flag == "--stroke") {
            a.stroke = number(value, 100000);
        } else if (flag == "--flood") {
            a.flood = number(value, 10000000);
        } else if (flag == "--pings") {
            a.pings = number(value, 10000000);
        } else if (flag == "--stall-after") {
            a.stallAfter = number(value, UINT64_MAX);
        } else if (flag == "--close-video-after") {
            a.closeVideoAfter = number(value, UINT64_MAX);
        } else if (flag == "--stop-after") {
            a.stopAfter = number(value, UINT64_MAX);
        } else if (flag == "--save-frame") {
            a.saveFrame = value;
        } else if (flag == "--save-frame-index") {
            a.options.keepDecodedFrame = number(value, UINT64_MAX);
            if (*a.options.keepDecodedFrame == 0) {
                usage("frames are counted from 1");
            }
        } else if (flag == "--duration" || flag == "--drop-standby-after") {
            char* end = nullptr;
            const double seconds = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(seconds >= 0)) {
                usage("bad duration");
            }
            (flag == "--duration" ? a.duration : a.dropStandbyAfter) = seconds;
        } else if (flag == "--workspace-patch") {
            a.workspacePatch = value;
        } else if (flag == "--workspace-patch-on-usr1") {
            a.signalledWorkspacePatch = value;
        } else if (flag == "--line-preview-on-usr1") {
            a.signalledLinePreviewColor = number(value, 3);
        } else if (flag == "--standby") {
            const std::string_view answer = value;
            using slatewick::simipad::StandbyAnswer;
            if (answer == "identify") {
                a.options.standby = StandbyAnswer::identify;
            } else if (answer == "silent") {
                a.options.standby = StandbyAnswer::silent;
            } else if (answer == "refuse") {
                a.options.standby = StandbyAnswer::refuse;
            } else {
                usage("--standby takes identify, silent or refuse");
            }
        } else {
            usage("unknown option");
        }
    }
    if (a.dropStandbyAfter && !a.options.standby) {
        usage("--drop-standby-after needs --standby");
    }
    if (a.saveFrame && !a.options.decodeVideo) {
        usage("--save-frame needs the decoder");
    }
    if (a.screen && a.options.identity) {
        a.options.identity->screenPixelWidth = static_cast<std::int64_t>(a.screen->first);
        a.options.identity->screenPixelHeight = static_cast<std::int64_t>(a.screen->second);
    }
    return a;
}

// False when the frame asked for could not be saved.
bool reportDecoded(const slatewick::simipad::SimIPad& ipad, const Arguments& a) {
    const auto d = ipad.decodedVideo();
    std::string sizes;
    for (const auto& [width, height] : d.sizes) {
        sizes += (sizes.empty() ? "" : ",") + std::to_string(width) + "x" + std::to_string(height);
    }
    const auto ms = [](std::optional<std::uint64_t> ns) {
        return ns ? static_cast<double>(*ns) / 1e6 : 0.0;
    };
    std::printf("decoded: frames=%llu refused=%llu sizes=%s fps=%.1f latency-p50=%.2fms "
                "latency-p99=%.2fms\n",
                static_cast<unsigned long long>(d.decoded),
                static_cast<unsigned long long>(d.refused), sizes.empty() ? "-" : sizes.c_str(),
                d.framesPerSecond.value_or(0), ms(d.latencyP50Ns), ms(d.latencyP99Ns));
    if (d.firstProblem) {
        std::printf("first refused frame: %s\n", d.firstProblem->c_str());
    }
    if (a.saveFrame) {
        const auto picture = ipad.decodedPicture();
        if (!picture) {
            std::fprintf(stderr, "sim-ipad: no decoded frame to save\n");
            return false;
        }
        if (!slatewick::simipad::writePortablePixmap(*picture, *a.saveFrame)) {
            std::fprintf(stderr, "sim-ipad: cannot write %s\n", a.saveFrame->c_str());
            return false;
        }
        std::printf("saved %lldx%lld frame to %s\n", static_cast<long long>(picture->width),
                    static_cast<long long>(picture->height), a.saveFrame->c_str());
    }
    return true;
}

// One line per document the host syncs and for its goodbye; the event thread prints them as they
// arrive.
void reportSync(const slatewick::protocol::DisplayMessage& message) {
    if (const auto* workspace = message.getIf<slatewick::protocol::WorkspaceConfigSyncPacket>()) {
        std::printf("received workspaceConfigSync %s\n", workspace->configJSON.c_str());
    } else if (const auto* s = message.getIf<slatewick::protocol::SettingsSyncPacket>()) {
        using slatewick::protocol::rawValue;
        std::printf("received settingsSync displayMode=%u qualityMode=%u colorProfile=%u "
                    "linePreviewEnabled=%d linePreviewColor=%u linePreviewWidthPt=%g "
                    "linePreviewFadeMs=%u hideCursorWhileDrawing=%d\n",
                    rawValue(s->displayMode), rawValue(s->qualityMode), rawValue(s->colorProfile),
                    s->linePreviewEnabled ? 1 : 0, rawValue(s->linePreviewColor),
                    static_cast<double>(s->linePreviewWidthPt), s->linePreviewFadeMs,
                    s->hideCursorWhileDrawing ? 1 : 0);
    } else if (message.type() == slatewick::protocol::MessageType::hostWillTerminate) {
        std::printf("received hostWillTerminate\n");
    } else {
        return;
    }
    std::fflush(stdout);
}

int run(const Arguments& a) {
    auto options = a.options;
    options.onMessage = reportSync;
    slatewick::simipad::SimIPad ipad(options);
    std::printf("control-port=%u video-port=%u\n", ipad.controlPort(), ipad.videoPort());
    if (ipad.standby()) {
        std::printf("host-control-port=%u\n", ipad.hostControlPort());
    }
    std::fflush(stdout);

    const auto started = std::chrono::steady_clock::now();
    std::size_t handledConnection = 0;
    std::size_t reportedDisconnects = 0;
    bool reportedStreaming = false;
    auto lastKeepAlive = started;
    std::uint64_t keepAliveSeq = 0;
    bool stalled = false, closedVideo = false, stopped = false, droppedStandby = false;
    while (!interrupted) {
        if (a.dropStandbyAfter && !droppedStandby &&
            std::chrono::steady_clock::now() - started >=
                std::chrono::duration<double>(*a.dropStandbyAfter)) {
            droppedStandby = true;
            ipad.standby()->dropStandbyLinks();
        }
        if (a.duration && std::chrono::steady_clock::now() - started >=
                              std::chrono::duration<double>(*a.duration)) {
            break;
        }
        // The count first: once a connection is counted, the stats read after it are its own.
        const std::size_t connected = ipad.connectedCount();
        const auto stats = ipad.videoStats();
        const std::size_t disconnected = ipad.disconnectedCount();
        if (disconnected > reportedDisconnects) {
            reportedDisconnects = disconnected;
            std::printf("session ended\n");
            std::fflush(stdout);
        }
        if (connected > handledConnection) {
            handledConnection = connected;
            reportedStreaming = false;
            std::printf("session started\n");
            std::fflush(stdout);
            stalled = closedVideo = stopped = false;
            ipad.setVideoStalled(false);
            try {
                if (a.workspacePatch) {
                    ipad.send(slatewick::protocol::WorkspaceConfigSyncPacket{*a.workspacePatch});
                }
                if (a.stroke) {
                    ipad.sendStroke(*a.stroke);
                }
                if (a.flood) {
                    ipad.floodPencilMotion(*a.flood, 100us);
                }
                if (a.pings) {
                    for (std::size_t seq = 1; seq <= *a.pings; ++seq) {
                        ipad.sendPing(seq, slatewick::platform::Clock::system().uptimeNow());
                        std::this_thread::sleep_for(1ms);
                    }
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "sim-ipad: %s\n", error.what());
            }
        }
        if (patchRequested != 0) {
            patchRequested = 0;
            if (a.signalledWorkspacePatch && connected > ipad.disconnectedCount()) {
                try {
                    ipad.send(
                        slatewick::protocol::WorkspaceConfigSyncPacket{*a.signalledWorkspacePatch});
                    std::printf("sent workspace patch\n");
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "sim-ipad: %s\n", error.what());
                }
                std::fflush(stdout);
            }
            if (a.signalledLinePreviewColor && connected > ipad.disconnectedCount()) {
                slatewick::protocol::SettingsSyncPacket preview;
                preview.linePreviewEnabled = true;
                preview.linePreviewColor = static_cast<slatewick::protocol::LinePreviewColorPreset>(
                    *a.signalledLinePreviewColor);
                try {
                    ipad.send(preview);
                    std::printf("sent line preview\n");
                } catch (const std::exception& error) {
                    std::fprintf(stderr, "sim-ipad: %s\n", error.what());
                }
                std::fflush(stdout);
            }
        }
        if (a.keepAlive && connected > ipad.disconnectedCount() &&
            std::chrono::steady_clock::now() - lastKeepAlive >= 1s) {
            lastKeepAlive = std::chrono::steady_clock::now();
            try {
                ipad.sendPing(++keepAliveSeq, slatewick::platform::Clock::system().uptimeNow());
            } catch (const std::exception&) {
                // The session ended in between; the next one is pinged in its turn.
            }
        }
        const auto frames = stats.frames;
        if (!reportedStreaming && frames > 0 && connected == handledConnection) {
            reportedStreaming = true;
            std::printf("streaming\n");
            std::fflush(stdout);
        }
        if (a.stallAfter && !stalled && frames >= *a.stallAfter) {
            stalled = true;
            ipad.setVideoStalled(true);
        }
        if (a.closeVideoAfter && !closedVideo && frames >= *a.closeVideoAfter) {
            closedVideo = true;
            ipad.closeVideoFirst();
        }
        if (a.stopAfter && !stopped && frames >= *a.stopAfter) {
            stopped = true;
            try {
                ipad.sendSessionStopped();
            } catch (const std::exception& error) {
                std::fprintf(stderr, "sim-ipad: %s\n", error.what());
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ipad.stop();
    const auto s = ipad.videoStats();
    std::printf("connections=%zu disconnects=%zu video-disconnects=%zu messages=%zu\n",
                ipad.connectedCount(), ipad.disconnectedCount(), ipad.videoDisconnectedCount(),
                ipad.messages().size());
    std::printf(
        "last session: frames=%llu bytes=%llu key-frames=%llu skipped=%llu out-of-order=%llu "
        "before-first-key=%llu invalid=%llu\n",
        static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.bytes),
        static_cast<unsigned long long>(s.keyFrames), static_cast<unsigned long long>(s.skipped),
        static_cast<unsigned long long>(s.outOfOrder),
        static_cast<unsigned long long>(s.beforeFirstKeyFrame),
        static_cast<unsigned long long>(s.invalid));
    return !a.options.decodeVideo || reportDecoded(ipad, a) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const Arguments arguments = parse(argc, argv);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onPatchSignal);
    try {
        return run(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sim-ipad: %s\n", error.what());
        return 1;
    }
}
