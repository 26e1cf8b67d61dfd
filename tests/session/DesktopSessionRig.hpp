#pragma once

#include "CoordinatorTestSupport.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "pipeline/XvfbPainter.hpp"
#include "platform/encode/CompressionSession.hpp"
#include "session/PlatformDependencies.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/XorgDummyServer.hpp"
#include "support/XvfbServer.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace slatewick::session::testing {

// The desktop of a rig: an Xvfb whose screen can grow (large framebuffer, the screen shrunk to
// the given size first), Xorg with the dummy driver (1920x1080, free outputs; needs root), or
// the GNOME compositor the test program runs (this process's environment names it).
enum class Desktop { xvfb, xorgDummy, compositor };

class DesktopServer {
public:
    DesktopServer(Desktop desktop, HostUSBCoordinator::PixelSize screen) {
        if (desktop == Desktop::xorgDummy) {
            xorg_.emplace();
            display_ = xorg_->display();
        } else if (desktop == Desktop::xvfb) {
            xvfb_.emplace("8192x4096x24");
            xvfb_->shrinkThroughAddedMode(static_cast<int>(screen.width),
                                          static_cast<int>(screen.height));
            display_ = xvfb_->display();
        }
    }
    // The X display; empty on the compositor.
    const std::string& display() const { return display_; }

private:
    std::optional<testsupport::XvfbServer> xvfb_;
    std::optional<testsupport::XorgDummyServer> xorg_;
    std::string display_;
};

// A whole host on a desktop of its own (see DesktopServer), the coordinator over the real platform
// dependencies of that display, and the simulated iPad, reporting `ipad` as its screen and decoding
// what it receives, behind fake-usbmuxd. The main loop is the test's, run by pump().
class DesktopSessionRig {
public:
    struct Options {
        HostUSBCoordinator::PixelSize screen{1280, 720};
        HostUSBCoordinator::PixelSize ipad{1280, 800};
        protocol::DisplayMode mode = protocol::DisplayMode::extend;
        protocol::MirrorFitMode fit = protocol::MirrorFitMode::fill;
        std::function<void(const protocol::VideoFramePacket&)> onVideoFrame;
        // Builds the coordinator from the dependencies over the desktop; a caller may put its
        // own objects in front of them.
        std::function<std::shared_ptr<HostUSBCoordinator>(const HostUSBCoordinator::Dependencies&)>
            create;
        // Whether the iPad decodes the video (decodedPicture).
        bool decodeVideo = true;
        // Puts a caller's factory in front of the desktop's encoder sessions.
        std::function<std::shared_ptr<platform::encode::CompressionSessionFactory>(
            std::shared_ptr<platform::encode::CompressionSessionFactory>)>
            wrapEncoderSessions;
        // `screen` is the size of an Xvfb's screen only.
        Desktop desktop = Desktop::xvfb;
        std::optional<double> strokeSmoothing;
    };

    explicit DesktopSessionRig(Options options)
        : server(options.desktop, options.screen), dir(makeDirectory()), daemon(dir + "/usbmuxd"),
          ipad(ipadOptions(options)) {
        if (!server.display().empty()) {
            painter.emplace(server.display());
        }
        ipad.registerWith(daemon, 3, "SIM-SERIAL");
        desktop = makePlatformDependencies(loop.executor, server.display());
        rig.usbmuxdSocketPath = daemon.socketPath();
        rig.provider = HostUSBCoordinator::defaultSessionProvider();
        auto settings = rig.store.loadSettings();
        settings.displayMode = options.mode;
        settings.displayPreferences.mirrorFitMode = options.fit;
        if (options.strokeSmoothing) {
            settings.strokeSmoothing = *options.strokeSmoothing;
        }
        rig.store.saveSettings(settings);
        if (options.wrapEncoderSessions) {
            desktop->encoder = std::make_shared<pipeline::RealTimeVideoEncoder>(
                options.wrapEncoderSessions(platform::encode::makeCompressionSessionFactory()),
                pipeline::RealTimeVideoEncoder::Options{});
        }
        if (options.create) {
            auto dependencies = desktop->coordinatorDependencies(rig.store, rig.provider);
            dependencies.usbmuxdSocketPath = rig.usbmuxdSocketPath;
            coordinator = options.create(dependencies);
        } else {
            coordinator = rig.build(*desktop);
        }
    }

    ~DesktopSessionRig() {
        coordinator->shutdown();
        coordinator.reset();
        ipad.stop();
        daemon.stop();
        desktop.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    DesktopSessionRig(const DesktopSessionRig&) = delete;
    DesktopSessionRig& operator=(const DesktopSessionRig&) = delete;

    // Runs the main loop until the predicate holds; once streaming, the iPad pings every
    // second as the real one does, so the session outlives the host's heartbeat timeout.
    bool pump(const std::function<bool()>& predicate,
              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return pumpUntil(
            [&] {
                loop.turn();
                const auto now = std::chrono::steady_clock::now();
                if (pinging_ && now - lastPing_ >= std::chrono::seconds(1)) {
                    lastPing_ = now;
                    ++pingSeq_;
                    ipad.sendPing(pingSeq_, pingSeq_);
                }
            },
            predicate, limit);
    }

    // Starts a session with the simulated iPad and waits until it streams.
    bool startStreaming() {
        const transport::USBMuxDevice device{3, "SIM-SERIAL", "USB"};
        coordinator->recordAttachedDevice(device);
        coordinator->standbyLinkReady(device, std::make_shared<RecordingStandbySocket>());
        coordinator->startSession();
        if (!pump([&] { return coordinator->activeClient() != nullptr; }) ||
            !ipad.waitForConnected(1, std::chrono::seconds(30))) {
            return false;
        }
        pinging_ = true;
        return pump([&] { return coordinator->sessionPhase.get() == SessionPhase::streaming; });
    }

    // What the settings code does for a new display mode: save it and rebuild.
    void switchMode(protocol::DisplayMode mode) {
        auto settings = coordinator->settings.get();
        settings.displayMode = mode;
        coordinator->settings.set(settings);
        coordinator->schedulePipelineReconfigure();
    }

    // The listed display that is not the main one.
    std::optional<pipeline::ActiveDisplayInfo> virtualDisplay() const {
        for (const auto& display : desktop->displayManager->displays()) {
            if (!display.isMain) {
                return display;
            }
        }
        return std::nullopt;
    }

    // The display the coordinator streams now, once no rebuild runs.
    std::optional<pipeline::ActiveDisplayInfo> streamedDisplay() const {
        if (coordinator->isReconfiguringPipeline.get()) {
            return std::nullopt;
        }
        for (const auto& display : desktop->displayManager->displays()) {
            if (display.displayID == coordinator->activeDisplayID()) {
                return display;
            }
        }
        return std::nullopt;
    }

    // The extended display of that pixel width once it streams and takes input.
    std::optional<pipeline::ActiveDisplayInfo> readyExtendedDisplay(std::int64_t pixelWidth) {
        std::optional<pipeline::ActiveDisplayInfo> ready;
        const bool streams = pump([&] {
            ready = streamedDisplay();
            return ready && !ready->isMain && ready->pixelWidth == pixelWidth &&
                   coordinator->geometryReady();
        });
        return streams ? ready : std::nullopt;
    }

    // The last viewport the iPad was told.
    std::optional<protocol::ViewportCommandPacket> lastViewport() const {
        std::optional<protocol::ViewportCommandPacket> last;
        for (const auto& message : ipad.messages()) {
            if (const auto* viewport = message.getIf<protocol::ViewportCommandPacket>()) {
                last = *viewport;
            }
        }
        return last;
    }

    DesktopServer server;
    // Draws on an X desktop; none on the compositor.
    std::optional<pipeline::testing::Painter> painter;
    const std::string dir;
    fakeusbmuxd::FakeUSBMuxd daemon;
    simipad::SimIPad ipad;
    RealTimeLoop loop;
    CoordinatorRig rig{loop.executor, platform::Clock::system()};
    std::unique_ptr<PlatformDependencies> desktop;
    std::shared_ptr<HostUSBCoordinator> coordinator;

private:
    bool pinging_ = false;
    std::uint64_t pingSeq_ = 0;
    std::chrono::steady_clock::time_point lastPing_;

    static std::string makeDirectory() {
        char pattern[] = "/tmp/swc-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("no temporary directory for fake-usbmuxd");
        }
        return pattern;
    }
    static simipad::SimIPadOptions ipadOptions(const Options& options) {
        simipad::SimIPadOptions ipad;
        ipad.identity =
            protocol::DeviceIdentityPacket{"iPad14,5", options.ipad.width, options.ipad.height};
        ipad.decodeVideo = options.decodeVideo;
        ipad.onVideoFrame = options.onVideoFrame;
        return ipad;
    }
};

} // namespace slatewick::session::testing
