#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/gnome/DisplayConfigState.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/ScreenCastRegistry.hpp"
#include "platform/gnome/ScreenCastSession.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace slatewick::platform::display {

namespace {

using gnome::DisplayConfigState;
using gnome::MutterBus;
using gnome::MutterError;
using gnome::ScreenCastRegistry;
using gnome::ScreenCastSession;

constexpr auto appearTimeout = std::chrono::seconds(10);

const Log& log() {
    static const NeverDestroyed<Log> instance("com.tallowfen.slatewicknova.mac", "VirtualDisplay");
    return *instance;
}

// What the termination handler and the display share: the handler runs once, and never once
// the display is being destroyed.
struct Termination {
    std::mutex mutex;
    bool closing = false;
    bool fired = false;
    VirtualDisplayBackend::TerminationHandler handler;

    void fire() {
        VirtualDisplayBackend::TerminationHandler h;
        {
            const std::scoped_lock lock(mutex);
            if (closing || fired) {
                return;
            }
            fired = true;
            h = std::move(handler);
        }
        if (h) {
            h();
        }
    }
    void close() {
        const std::scoped_lock lock(mutex);
        closing = true;
        handler = nullptr;
    }
};

// Where the monitor is on the desktop, in the desktop's coordinates (logical pixels, or the
// monitors' own pixels where the compositor lays them out physically), and the factor from
// those coordinates to the positions its stream takes for the pointer. That factor is the
// logical monitor's scale in both layouts: the compositor divides a stream position by the
// scale of the monitor's view.
struct Placement {
    gnome::DesktopRect rect;
    double scale = 1;
};

Placement placementOf(const DisplayConfigState& state, const std::string& connector) {
    const auto id = gnome::mutterDisplayID(connector);
    for (const auto& m : gnome::describeMonitors(state)) {
        if (m.id == id && m.width > 0) {
            return {{static_cast<std::int64_t>(m.x), static_cast<std::int64_t>(m.y),
                     static_cast<std::int64_t>(m.width), static_cast<std::int64_t>(m.height)},
                    m.scaleFactor};
        }
    }
    return {};
}

// Puts the monitor to the right of every other one, top-aligned, keeping the others where they
// are; the compositor chooses a place of its own otherwise, which may change with its version.
// The monitor keeps the scale the compositor gave it: at scale 2 the headless compositor of
// Debian 12 keeps a stream's pointer positions within the stream's size before dividing them by
// the scale (a physical layout: three quarters of the monitor out of reach), or drops the monitor
// soon after (a logical layout).
void placeToTheRight(const MutterBus& bus, const DisplayConfigState& state,
                     const std::string& connector) {
    std::int64_t right = 0;
    for (const auto& logical : state.logicalMonitors) {
        if (std::find(logical.connectors.begin(), logical.connectors.end(), connector) !=
            logical.connectors.end()) {
            continue;
        }
        for (const auto& c : logical.connectors) {
            if (const auto* m = state.monitor(c)) {
                const auto w = (logical.transform % 2) == 1 ? m->pixelHeight : m->pixelWidth;
                const double scale = state.logicalLayout && logical.scale > 0 ? logical.scale : 1;
                right = std::max(
                    right, logical.x + static_cast<std::int64_t>(static_cast<double>(w) / scale));
            }
        }
    }
    const auto* current = state.logicalMonitorOf(connector);
    if (current != nullptr && current->x == right && current->y == 0) {
        return;
    }
    GVariantBuilder logicals;
    g_variant_builder_init(&logicals, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
    for (const auto& logical : state.logicalMonitors) {
        const bool ours = std::find(logical.connectors.begin(), logical.connectors.end(),
                                    connector) != logical.connectors.end();
        GVariantBuilder monitors;
        g_variant_builder_init(&monitors, G_VARIANT_TYPE("a(ssa{sv})"));
        for (const auto& c : logical.connectors) {
            const auto* m = state.monitor(c);
            g_variant_builder_add(&monitors, "(ss@a{sv})", c.c_str(),
                                  m != nullptr ? m->modeID.c_str() : "",
                                  g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
        }
        g_variant_builder_add(
            &logicals, "(iidub@a(ssa{sv}))", static_cast<gint32>(ours ? right : logical.x),
            static_cast<gint32>(ours ? 0 : logical.y), logical.scale, logical.transform,
            logical.primary ? TRUE : FALSE, g_variant_builder_end(&monitors));
    }
    // Method 1: temporary, never written to the user's monitors.xml.
    bus.call(gnome::displayConfigName, gnome::displayConfigPath, gnome::displayConfigInterface,
             "ApplyMonitorsConfig",
             g_variant_new("(uu@a(iiduba(ssa{sv}))@a{sv})", state.serial, 1u,
                           g_variant_builder_end(&logicals),
                           g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
             nullptr);
}

class GnomeVirtualDisplay final : public VirtualDisplay {
public:
    GnomeVirtualDisplay(std::shared_ptr<MutterBus> bus, std::int64_t width, std::int64_t height,
                        VirtualDisplayBackend::TerminationHandler onTerminated)
        : bus_(std::move(bus)), termination_(std::make_shared<Termination>()), pixelWidth_(width),
          pixelHeight_(height) {
        termination_->handler = std::move(onTerminated);
        std::set<std::string> before;
        for (const auto& m : gnome::readDisplayConfigState(*bus_).monitors) {
            before.insert(m.connector);
        }
        // Woken by every change of the monitors while we wait for ours to appear.
        changes_ = bus_->subscribe(gnome::displayConfigInterface, "MonitorsChanged",
                                   gnome::displayConfigPath, [this](const gnome::Variant&) {
                                       {
                                           const std::scoped_lock lock(mutex_);
                                           ++changeCount_;
                                       }
                                       changed_.notify_all();
                                       checkStillThere();
                                   });
        try {
            session_ = std::make_shared<ScreenCastSession>(
                bus_,
                ScreenCastSession::VirtualMonitor{static_cast<int>(width),
                                                  static_cast<int>(height)},
                true, [t = termination_](const std::string& reason) {
                    log().notice("The compositor ended the virtual display: {}", reason);
                    t->fire();
                });
            waitForMonitor(before, width, height);
        } catch (...) {
            termination_->close();
            bus_->unsubscribe(changes_);
            throw;
        }
        token_ = ScreenCastRegistry::shared().add(
            {session_, connector_, rect_, /*lendsPictures=*/true, scale_});
        present_ = true;
    }

    ~GnomeVirtualDisplay() override {
        termination_->close();
        bus_->unsubscribe(changes_);
        ScreenCastRegistry::shared().remove(token_);
        session_.reset();
    }
    GnomeVirtualDisplay(const GnomeVirtualDisplay&) = delete;
    GnomeVirtualDisplay& operator=(const GnomeVirtualDisplay&) = delete;

    std::uint32_t displayID() const override { return gnome::mutterDisplayID(connector_); }
    VirtualDisplayRect rect() const override {
        const std::scoped_lock lock(mutex_);
        return {rect_.x, rect_.y, rect_.width, rect_.height};
    }
    std::int64_t pixelWidth() const override { return pixelWidth_; }
    std::int64_t pixelHeight() const override { return pixelHeight_; }

private:
    void waitForMonitor(const std::set<std::string>& before, std::int64_t width,
                        std::int64_t height) {
        const auto deadline = std::chrono::steady_clock::now() + appearTimeout;
        bool placed = false;
        while (true) {
            std::uint64_t seen = 0;
            {
                const std::scoped_lock lock(mutex_);
                seen = changeCount_;
            }
            const DisplayConfigState state = gnome::readDisplayConfigState(*bus_);
            for (const auto& m : state.monitors) {
                if (before.count(m.connector) == 0 && m.pixelWidth == width &&
                    m.pixelHeight == height && state.logicalMonitorOf(m.connector) != nullptr) {
                    connector_ = m.connector;
                }
            }
            if (!connector_.empty()) {
                if (!placed) {
                    placed = true;
                    try {
                        placeToTheRight(*bus_, state, connector_);
                    } catch (const MutterError& e) {
                        log().notice("Keeping the virtual display where the compositor put it: {}",
                                     e.what());
                    }
                    continue;
                }
                const auto placement = placementOf(state, connector_);
                const std::scoped_lock lock(mutex_);
                rect_ = placement.rect;
                scale_ = placement.scale;
                return;
            }
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return changeCount_ != seen; })) {
                throw VirtualDisplayCreationError(
                    "The compositor made no monitor for the virtual display");
            }
        }
    }

    // On the bus thread: the monitor vanishing while we hold the session is the system ending
    // it; a move keeps the registry's area current for capture and input.
    void checkStillThere() {
        if (!present_.load()) {
            return;
        }
        try {
            const DisplayConfigState state = gnome::readDisplayConfigState(*bus_);
            if (state.monitor(connector_) == nullptr) {
                log().notice("The virtual display {} is gone", connector_);
                termination_->fire();
                return;
            }
            const auto placement = placementOf(state, connector_);
            {
                const std::scoped_lock lock(mutex_);
                rect_ = placement.rect;
                scale_ = placement.scale;
            }
            ScreenCastRegistry::shared().updateRect(token_, placement.rect, placement.scale);
        } catch (const MutterError&) {
        }
    }

    std::shared_ptr<MutterBus> bus_;
    std::shared_ptr<Termination> termination_;
    std::shared_ptr<ScreenCastSession> session_;
    unsigned changes_ = 0;
    std::uint64_t token_ = 0;
    std::string connector_;
    std::atomic<bool> present_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changeCount_ = 0;
    gnome::DesktopRect rect_;
    double scale_ = 1;
    std::int64_t pixelWidth_ = 0;
    std::int64_t pixelHeight_ = 0;
};

} // namespace

GnomeVirtualDisplayBackend::GnomeVirtualDisplayBackend(std::shared_ptr<gnome::MutterBus> bus)
    : bus_(std::move(bus)) {}

std::unique_ptr<VirtualDisplay>
GnomeVirtualDisplayBackend::create(std::int64_t width, std::int64_t height, double /*refreshHz*/,
                                   TerminationHandler onTerminated) {
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        throw VirtualDisplayCreationError("Unsupported virtual display size");
    }
    try {
        return std::make_unique<GnomeVirtualDisplay>(bus_, width, height, std::move(onTerminated));
    } catch (const MutterError& e) {
        throw VirtualDisplayCreationError(e.what());
    }
}

} // namespace slatewick::platform::display
