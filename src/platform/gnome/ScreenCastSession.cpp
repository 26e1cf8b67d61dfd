#include "platform/gnome/ScreenCastSession.hpp"

#include "platform/gnome/MutterBus.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <string_view>

namespace slatewick::platform::gnome {

namespace {

constexpr const char* screenCastPath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* remoteDesktopPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr auto nodeTimeout = std::chrono::seconds(10);

std::string objectPath(const Variant& reply) {
    return g_variant_get_string(reply.child(0).get(), nullptr);
}

// cursor-mode: 0 hidden, 1 drawn into the picture.
GVariant* streamOptions(bool embedCursor, bool platform) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "cursor-mode",
                          g_variant_new_uint32(embedCursor ? 1 : 0));
    if (platform) {
        // A monitor of the desktop (windows go onto it), not a private stream surface.
        g_variant_builder_add(&options, "{sv}", "is-platform", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&options);
}

} // namespace

ScreenCastSession::ScreenCastSession(std::shared_ptr<MutterBus> bus, const VirtualMonitor& monitor,
                                     bool embedCursor, EndHandler onEnded)
    : bus_(std::move(bus)), onEnded_(std::move(onEnded)), embedsCursor_(embedCursor) {
    open("RecordVirtual", g_variant_new("(@a{sv})", streamOptions(embedCursor, true)),
         monitor.width, monitor.height);
}

ScreenCastSession::ScreenCastSession(std::shared_ptr<MutterBus> bus, const ExistingMonitor& monitor,
                                     bool embedCursor, EndHandler onEnded)
    : bus_(std::move(bus)), onEnded_(std::move(onEnded)), embedsCursor_(embedCursor) {
    open("RecordMonitor",
         g_variant_new("(s@a{sv})", monitor.connector.c_str(), streamOptions(embedCursor, false)),
         monitor.width, monitor.height);
}

void ScreenCastSession::open(const char* record, GVariant* recordParameters, int width,
                             int height) {
    // The parameters are floating until the call takes them; keep them for the error paths.
    const Variant parameters(recordParameters);
    try {
        remoteDesktopPath_ = objectPath(bus_->call(remoteDesktopName, remoteDesktopPath,
                                                   "org.gnome.Mutter.RemoteDesktop",
                                                   "CreateSession", nullptr, "(o)"));
        const Variant sessionID = bus_->property(remoteDesktopName, remoteDesktopPath_,
                                                 remoteDesktopSessionInterface, "SessionId");
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", sessionID.get());
        screenCastPath_ =
            objectPath(bus_->call(screenCastName, screenCastPath, "org.gnome.Mutter.ScreenCast",
                                  "CreateSession", g_variant_new("(a{sv})", &options), "(o)"));
        streamPath_ = objectPath(bus_->call(screenCastName, screenCastPath_,
                                            "org.gnome.Mutter.ScreenCast.Session", record,
                                            parameters.get(), "(o)"));

        std::mutex mutex;
        std::condition_variable added;
        std::uint32_t node = 0;
        bool haveNode = false;
        streamSubscription_ = bus_->subscribe(
            "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded", streamPath_,
            [&](const Variant& args) {
                const std::scoped_lock lock(mutex);
                if (!haveNode && g_variant_is_of_type(args.get(), G_VARIANT_TYPE("(u)"))) {
                    node = g_variant_get_uint32(args.child(0).get());
                    haveNode = true;
                    added.notify_one();
                }
            });
        closedSubscription_ = bus_->subscribe(remoteDesktopSessionInterface, "Closed",
                                              remoteDesktopPath_, [this](const Variant&) {
                                                  if (!closing_.load()) {
                                                      closedByCompositor_ = true;
                                                  }
                                                  end("The compositor closed the session");
                                              });
        // A compositor that crashes or quits says nothing of its sessions; its name goes.
        ownerSubscription_ = bus_->subscribe(
            "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            [this](const Variant& args) {
                const gchar* name = nullptr;
                const gchar* oldOwner = nullptr;
                const gchar* newOwner = nullptr;
                if (g_variant_is_of_type(args.get(), G_VARIANT_TYPE("(sss)"))) {
                    g_variant_get(args.get(), "(&s&s&s)", &name, &oldOwner, &newOwner);
                    if (std::string_view(name) == remoteDesktopName && *newOwner == '\0') {
                        end("The compositor went away");
                    }
                }
            });
        bus_->call(remoteDesktopName, remoteDesktopPath_, remoteDesktopSessionInterface, "Start",
                   nullptr, nullptr);
        started_ = true;
        {
            std::unique_lock lock(mutex);
            if (!added.wait_for(lock, nodeTimeout, [&] { return haveNode; })) {
                throw MutterError("The compositor announced no stream");
            }
        }
        // The locals the handler refers to are about to go.
        bus_->unsubscribe(streamSubscription_);
        streamSubscription_ = 0;
        frames_ = std::make_unique<PipeWireFrameSource>(
            node, width, height, [this](const std::string& reason) { end(reason); });
        liveFrames_ = frames_.get();
    } catch (...) {
        bus_->unsubscribe(streamSubscription_);
        bus_->unsubscribe(closedSubscription_);
        bus_->unsubscribe(ownerSubscription_);
        if (!remoteDesktopPath_.empty()) {
            try {
                bus_->call(remoteDesktopName, remoteDesktopPath_, remoteDesktopSessionInterface,
                           "Stop", nullptr, nullptr);
            } catch (const MutterError&) {
            }
        }
        throw;
    }
}

ScreenCastSession::~ScreenCastSession() {
    closing_ = true;
    bus_->unsubscribe(closedSubscription_);
    bus_->unsubscribe(ownerSubscription_);
    frames_.reset();
    try {
        bus_->call(remoteDesktopName, remoteDesktopPath_, remoteDesktopSessionInterface, "Stop",
                   nullptr, nullptr);
    } catch (const MutterError&) {
        // Already ended by the compositor.
    }
}

void ScreenCastSession::notify(const char* method, GVariant* parameters) const {
    bus_->call(remoteDesktopName, remoteDesktopPath_, remoteDesktopSessionInterface, method,
               parameters, nullptr);
}

void ScreenCastSession::end(const std::string& reason) {
    if (closing_.load() || ended_.exchange(true)) {
        return;
    }
    // Whoever watches the pictures learns it too, not only the session's owner.
    if (PipeWireFrameSource* frames = liveFrames_.load()) {
        frames->fail(reason);
    }
    if (onEnded_) {
        onEnded_(reason);
    }
}

} // namespace slatewick::platform::gnome
