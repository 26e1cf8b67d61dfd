#include "platform/capture/gnome/GnomeCaptureBackend.hpp"

#include "platform/CurrentThread.hpp"
#include "platform/capture/BgrxToNv12.hpp"
#include "platform/gnome/DisplayConfigState.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/ScreenCastRegistry.hpp"
#include "platform/gnome/ScreenCastSession.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace slatewick::platform::capture {

namespace {

using gnome::PipeWireFrameSource;
using gnome::ScreenCastSession;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* threadName = "com.tallowfen.s"; // the capture queue's label, cut to 15

gnome::DesktopRect desktopRect(const CaptureRect& r) {
    return {std::lround(r.x), std::lround(r.y), std::lround(r.width), std::lround(r.height)};
}

// Crops and scales a picture of the display into NV12; owned by whoever holds its mutex.
class Converter {
public:
    ~Converter() { sws_freeContext(sws_); }

    std::optional<std::string> configure(const StreamSettings& next) {
        const auto display = desktopRect(next.display);
        const auto source = desktopRect(next.source);
        if (source.width <= 0 || source.height <= 0 || source.x < display.x ||
            source.y < display.y || source.x + source.width > display.x + display.width ||
            source.y + source.height > display.y + display.height) {
            return "The crop lies outside the display";
        }
        if (next.width < 2 || next.height < 2 || next.width > 16384 || next.height > 16384) {
            return "Unsupported output size";
        }
        settings_ = next;
        interval_ =
            std::chrono::nanoseconds(1'000'000'000 / std::max<std::int64_t>(next.frameRate, 1));
        ++revision_;
        return std::nullopt;
    }

    std::chrono::nanoseconds interval() const { return interval_; }
    const StreamSettings& settings() const { return settings_; }
    // Counts the configurations taken: a picture carries the one it was converted under.
    std::uint64_t revision() const { return revision_; }

    // False when the picture does not cover the crop (the monitor is being resized).
    bool convert(const PipeWireFrameSource::Picture& picture, PixelBuffer& image) {
        // The picture is the display in its own pixels, which differ from the desktop's
        // coordinates on a scaled monitor.
        const double sx = picture.width / std::max(settings_.display.width, 1.0);
        const double sy = picture.height / std::max(settings_.display.height, 1.0);
        const int x =
            static_cast<int>(std::lround((settings_.source.x - settings_.display.x) * sx));
        const int y =
            static_cast<int>(std::lround((settings_.source.y - settings_.display.y) * sy));
        const int w = static_cast<int>(std::lround(settings_.source.width * sx));
        const int h = static_cast<int>(std::lround(settings_.source.height * sy));
        if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > picture.width || y + h > picture.height) {
            return false;
        }
        const std::uint8_t* origin =
            picture.bgrx + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.stride) +
            static_cast<std::size_t>(x) * 4;
        if (w == image.width() && h == image.height()) {
            convertBgrxToNv12(origin, picture.stride, w, h,
                              {image.plane(0), image.stride(0), image.plane(1), image.stride(1)},
                              settings_.colorSpace);
        } else {
            const std::array<int, 4> sizes{w, h, static_cast<int>(image.width()),
                                           static_cast<int>(image.height())};
            if (sws_ == nullptr || sizes != swsSizes_) {
                // A fresh context for every new size: a cached one that was rebuilt can come
                // back at the old address, and would then miss its colour details.
                sws_freeContext(sws_);
                sws_ = sws_getContext(w, h, AV_PIX_FMT_BGR0, sizes[2], sizes[3], AV_PIX_FMT_NV12,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (sws_ == nullptr) {
                    return false;
                }
                swsSizes_ = sizes;
                // BT.709 in the video range, which the stream is tagged with.
                const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                sws_setColorspaceDetails(sws_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
            }
            const std::uint8_t* src[1] = {origin};
            int srcStride[1] = {static_cast<int>(picture.stride)};
            if (settings_.colorSpace == CaptureColorSpace::displayP3) {
                // The scaler knows no gamut: the crop is re-expressed in P3 before it.
                mapped_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
                mapSrgbToDisplayP3(origin, picture.stride, mapped_.data(),
                                   static_cast<std::int64_t>(w) * 4, w, h);
                src[0] = mapped_.data();
                srcStride[0] = w * 4;
            }
            std::uint8_t* dst[2] = {image.plane(0), image.plane(1)};
            const int dstStride[2] = {static_cast<int>(image.stride(0)),
                                      static_cast<int>(image.stride(1))};
            sws_scale(sws_, src, srcStride, 0, h, dst, dstStride);
        }
        image.setColorRange(ColorRange::video);
        return true;
    }

private:
    StreamSettings settings_;
    std::chrono::nanoseconds interval_{16'666'667};
    std::uint64_t revision_ = 0;
    SwsContext* sws_ = nullptr;
    std::array<int, 4> swsSizes_{};
    std::vector<std::uint8_t> mapped_;
};

// What the stream object, its capture thread and the PipeWire thread share.
struct Shared {
    struct Update {
        StreamSettings settings;
        CaptureStream::UpdateCompletion completion;
    };

    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    std::vector<Update> updates;
    PixelBuffer pending;
    // The converter's revision when `pending` was converted.
    std::uint64_t pendingRevision = 0;
    std::optional<std::string> endReason;
    // A picture was skipped to keep the rate; ask for it again then.
    std::optional<SteadyClock::time_point> repeatAt;

    // Held by the PipeWire thread while converting and by the capture thread while configuring.
    std::mutex convertMutex;
    Converter converter;
    SteadyClock::time_point nextDue{};
    PixelBufferPool pool{6};

    void post(const std::function<void()>& change) {
        {
            const std::scoped_lock lock(mutex);
            change();
        }
        wake.notify_one();
    }

    // On the PipeWire thread.
    void take(const PipeWireFrameSource::Picture& picture) {
        const std::scoped_lock convertLock(convertMutex);
        const auto now = SteadyClock::now();
        if (now < nextDue) {
            post([&] { repeatAt = nextDue; });
            return;
        }
        const auto& settings = converter.settings();
        PixelBuffer image = pool.acquire(settings.width, settings.height, PixelFormat::nv12);
        if (!image) {
            // Every buffer is still downstream; try again a frame later.
            post([&] { repeatAt = now + converter.interval(); });
            return;
        }
        if (!converter.convert(picture, image)) {
            return;
        }
        nextDue = std::max(nextDue + converter.interval(), now);
        post([&] {
            pending = std::move(image);
            pendingRevision = converter.revision();
        });
    }
};

// The capture thread's side of one stream.
class Capturer {
public:
    Capturer(std::shared_ptr<Shared> shared, std::shared_ptr<gnome::MutterBus> bus,
             StreamSettings settings, StreamCallbacks callbacks)
        : shared_(std::move(shared)), bus_(std::move(bus)), settings_(std::move(settings)),
          callbacks_(std::move(callbacks)) {}

    void run() noexcept {
        bool started = false;
        try {
            if (auto error = setUp()) {
                callbacks_.onStarted(std::move(error));
                return;
            }
            // Attached before the start is told, so an end right after it is never missed.
            attach();
            started = true;
            callbacks_.onStarted(std::nullopt);
            loop();
        } catch (const std::exception& e) {
            callbacks_.reportFailure(started, e.what());
        } catch (...) {
            callbacks_.reportFailure(started, "capture failed");
        }
        detach();
    }

private:
    struct Source {
        std::weak_ptr<ScreenCastSession> session;
        std::shared_ptr<ScreenCastSession> owned;
        // Set when the owned recording takes the input for its monitor; the recording's
        // pixels per desktop unit.
        std::string inputConnector;
        double inputScale = 1;
    };

    std::optional<std::string> setUp() {
        {
            const std::scoped_lock lock(shared_->convertMutex);
            if (auto error = shared_->converter.configure(settings_)) {
                return error;
            }
            revision_ = shared_->converter.revision();
        }
        auto source = sourceFor(settings_);
        if (!source) {
            return "The display is not on the desktop";
        }
        adopt(std::move(*source));
        return std::nullopt;
    }

    void adopt(Source source) {
        session_ = std::move(source.session);
        owned_ = std::move(source.owned);
        if (owned_ && !source.inputConnector.empty()) {
            registryToken_ = gnome::ScreenCastRegistry::shared().add(
                {owned_, source.inputConnector, desktopRect(settings_.display),
                 /*lendsPictures=*/false, source.inputScale});
        }
    }

    // The session whose pictures show the display with the cursor as asked. The cursor mode
    // of a screen-cast stream is fixed when it is made, so a display whose own stream draws
    // the cursor otherwise is recorded through a session of the stream's own; the display's
    // stream goes on feeding the compositor's monitor. Throws MutterError.
    std::optional<Source> sourceFor(const StreamSettings& settings) {
        const auto display = desktopRect(settings.display);
        const auto hit = gnome::ScreenCastRegistry::shared().showing(display);
        if (hit && hit->session->embedsCursor() == settings.showsCursor) {
            return Source{hit->session, nullptr, {}, 1};
        }
        const auto state = gnome::readDisplayConfigState(*bus_);
        for (const auto& logical : state.logicalMonitors) {
            for (const auto& connector : logical.connectors) {
                const auto* m = state.monitor(connector);
                if (m == nullptr || logical.x != display.x || logical.y != display.y) {
                    continue;
                }
                auto owned = std::make_shared<ScreenCastSession>(
                    bus_,
                    ScreenCastSession::ExistingMonitor{connector, static_cast<int>(m->pixelWidth),
                                                       static_cast<int>(m->pixelHeight)},
                    settings.showsCursor, nullptr);
                // A monitor no session of ours shows takes its input through this recording;
                // where a virtual display's own stream is there, input stays with that one.
                const double scale =
                    display.width > 0 ? static_cast<double>(m->pixelWidth) / display.width : 1;
                return Source{owned, owned, hit ? std::string() : connector, scale};
            }
        }
        return std::nullopt;
    }

    void attach() {
        auto session = session_.lock();
        if (!session) {
            throw std::runtime_error("The display was removed");
        }
        sinkToken_ = session->frames().setSink(
            [shared = shared_](const PipeWireFrameSource::Picture& p) { shared->take(p); },
            [shared = shared_](const std::string& reason) {
                shared->post([&] { shared->endReason = reason; });
            });
    }

    void detach() noexcept {
        if (auto session = session_.lock()) {
            sinkToken_ = session->frames().setSink(nullptr);
        }
        if (registryToken_ != 0) {
            gnome::ScreenCastRegistry::shared().remove(registryToken_);
            registryToken_ = 0;
        }
        owned_.reset();
    }

    // A cursor change needs a stream of the other cursor mode; the old one is kept when the
    // new one cannot be made.
    std::optional<std::string> switchSource(const StreamSettings& next) {
        std::optional<Source> source;
        try {
            source = sourceFor(next);
        } catch (const std::exception& e) {
            return std::string("The cursor cannot change: ") + e.what();
        }
        if (!source) {
            return "The display is not on the desktop";
        }
        detach();
        adopt(std::move(*source));
        attach();
        return std::nullopt;
    }

    std::optional<std::string> apply(const StreamSettings& next) {
        {
            const std::scoped_lock lock(shared_->convertMutex);
            if (desktopRect(next.display) != desktopRect(shared_->converter.settings().display)) {
                return "The display cannot change";
            }
        }
        auto session = session_.lock();
        if (!session || session->embedsCursor() != next.showsCursor) {
            if (auto error = switchSource(next)) {
                return error;
            }
        }
        const std::scoped_lock lock(shared_->convertMutex);
        if (auto error = shared_->converter.configure(next)) {
            return error;
        }
        revision_ = shared_->converter.revision();
        shared_->nextDue = {};
        return std::nullopt;
    }

    void loop() {
        while (true) {
            std::vector<Shared::Update> updates;
            PixelBuffer frame;
            std::uint64_t frameRevision = 0;
            std::optional<std::string> endReason;
            bool repeat = false;
            {
                std::unique_lock lock(shared_->mutex);
                const auto ready = [&] {
                    return shared_->stopRequested || !shared_->updates.empty() ||
                           shared_->pending || shared_->endReason ||
                           (shared_->repeatAt && *shared_->repeatAt <= SteadyClock::now());
                };
                if (shared_->repeatAt) {
                    shared_->wake.wait_until(lock, *shared_->repeatAt, ready);
                } else {
                    shared_->wake.wait(lock, ready);
                }
                if (shared_->stopRequested) {
                    return;
                }
                updates.swap(shared_->updates);
                frame = std::move(shared_->pending);
                frameRevision = shared_->pendingRevision;
                shared_->pending = PixelBuffer();
                endReason = std::move(shared_->endReason);
                shared_->endReason.reset();
                if (shared_->repeatAt && *shared_->repeatAt <= SteadyClock::now()) {
                    shared_->repeatAt.reset();
                    repeat = true;
                }
            }
            if (endReason) {
                // The session noted why it ended before it sent the notice.
                const auto ended = session_.lock();
                if (ended && ended->closedByCompositor() && callbacks_.onStoppedByUser) {
                    callbacks_.onStoppedByUser(std::move(*endReason));
                } else {
                    callbacks_.onStop(std::move(*endReason));
                }
                return;
            }
            for (auto& update : updates) {
                const auto error = apply(update.settings);
                if (update.completion) {
                    update.completion(error);
                }
                // A still screen sends nothing new: the last picture shows the new settings.
                repeat = repeat || !error;
            }
            // A picture converted under settings that have since been replaced never follows
            // the update's completion: the owner's first frame must show the new crop.
            if (frame && frameRevision == revision_) {
                callbacks_.onFrame(frame, true);
            }
            if (repeat) {
                if (auto session = session_.lock()) {
                    session->frames().repeatLast();
                }
            }
        }
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<gnome::MutterBus> bus_;
    StreamSettings settings_;
    StreamCallbacks callbacks_;
    // A virtual display's session belongs to the display: the stream only borrows it.
    std::weak_ptr<ScreenCastSession> session_;
    std::shared_ptr<ScreenCastSession> owned_;
    std::uint64_t sinkToken_ = 0;
    // The converter's revision of the settings in effect.
    std::uint64_t revision_ = 0;
    std::uint64_t registryToken_ = 0;
};

class GnomeCaptureStream final : public CaptureStream {
public:
    GnomeCaptureStream(std::shared_ptr<gnome::MutterBus> bus, const StreamSettings& settings,
                       StreamCallbacks callbacks)
        : shared_(std::make_shared<Shared>()) {
        thread_ = std::thread([shared = shared_, bus = std::move(bus), settings,
                               callbacks = std::move(callbacks)]() mutable {
            pthread_setname_np(pthread_self(), threadName);
            Capturer(std::move(shared), std::move(bus), settings, std::move(callbacks)).run();
        });
    }

    ~GnomeCaptureStream() override {
        stop();
        releaseThread(thread_);
    }
    GnomeCaptureStream(const GnomeCaptureStream&) = delete;
    GnomeCaptureStream& operator=(const GnomeCaptureStream&) = delete;

    void updateConfiguration(const StreamSettings& settings, UpdateCompletion completion) override {
        shared_->post([&] { shared_->updates.push_back({settings, std::move(completion)}); });
    }

    void stop() override {
        shared_->post([&] { shared_->stopRequested = true; });
    }

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace

GnomeCaptureBackend::GnomeCaptureBackend(std::shared_ptr<gnome::MutterBus> bus)
    : bus_(std::move(bus)) {}

bool GnomeCaptureBackend::hasPermission() const {
    return bus_->hasMutterServices();
}

std::unique_ptr<CaptureStream> GnomeCaptureBackend::startStream(const StreamSettings& settings,
                                                                StreamCallbacks callbacks) {
    return std::make_unique<GnomeCaptureStream>(bus_, settings, std::move(callbacks));
}

} // namespace slatewick::platform::capture
