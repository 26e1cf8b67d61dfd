#include "platform/gnome/MutterBus.hpp"

#include "platform/NeverDestroyed.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <utility>

namespace slatewick::platform::gnome {

Variant::Variant(GVariant* value)
    : value_(value != nullptr ? g_variant_ref_sink(value) : nullptr) {}
Variant::Variant(const Variant& other)
    : value_(other.value_ != nullptr ? g_variant_ref(other.value_) : nullptr) {}
Variant::Variant(Variant&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
Variant& Variant::operator=(Variant other) noexcept {
    std::swap(value_, other.value_);
    return *this;
}
Variant::~Variant() {
    if (value_ != nullptr) {
        g_variant_unref(value_);
    }
}

Variant Variant::child(std::size_t i) const {
    if (value_ == nullptr || !g_variant_is_container(value_) || i >= g_variant_n_children(value_)) {
        throw MutterError("Unexpected answer from the compositor");
    }
    GVariant* c = g_variant_get_child_value(value_, i);
    Variant result(c);
    g_variant_unref(c);
    return result;
}

std::size_t Variant::size() const {
    return value_ != nullptr && g_variant_is_container(value_) ? g_variant_n_children(value_) : 0;
}

struct MutterBus::Subscription {
    SignalHandler handler;
};

namespace {

std::string takeMessage(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return message;
}

} // namespace

MutterBus::MutterBus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        throw MutterError("No session bus: " + takeMessage(error));
    }
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (connection_ == nullptr) {
        throw MutterError("Cannot connect to the session bus: " + takeMessage(error));
    }
    // Our process must not exit when the bus goes away; the sessions report it instead.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "mutter-bus");
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

MutterBus::~MutterBus() {
    // Closing the connection ends the compositor's sessions of ours that are still open.
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_main_loop_quit(loop_);
    g_object_unref(connection_);
    if (onBusThread()) {
        // Dropped from a signal handler: the loop ends by itself, and its context stays with
        // the thread that still runs it.
        thread_.detach();
        return;
    }
    // A bus dropped right after it was made can get here before its thread runs the loop, and
    // a quit before the run is lost; a quit queued on the loop's context is not.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    thread_.join();
    // Runs the destroy notices of subscriptions that were still queued.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

bool MutterBus::hasMutterServices() const {
    for (const char* name : {screenCastName, remoteDesktopName, displayConfigName}) {
        try {
            const Variant reply =
                call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", g_variant_new("(s)", name), "(b)", 2000);
            if (g_variant_get_boolean(reply.child(0).get()) == FALSE) {
                return false;
            }
        } catch (const MutterError&) {
            return false;
        }
    }
    return true;
}

Variant MutterBus::call(const std::string& name, const std::string& path,
                        const std::string& interface, const std::string& method,
                        GVariant* parameters, const char* replyType, int timeoutMs) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, name.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
        replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, &error);
    if (reply == nullptr) {
        throw MutterError(method + " failed: " + takeMessage(error));
    }
    Variant result(reply);
    g_variant_unref(reply);
    return result;
}

Variant MutterBus::property(const std::string& name, const std::string& path,
                            const std::string& interface, const std::string& property) const {
    const Variant reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", interface.c_str(), property.c_str()), "(v)");
    GVariant* inner = g_variant_get_variant(reply.child(0).get());
    Variant result(inner);
    g_variant_unref(inner);
    return result;
}

unsigned MutterBus::subscribe(const std::string& interface, const std::string& member,
                              const std::string& path, SignalHandler handler) {
    auto* subscription = new Subscription{std::move(handler)};
    unsigned id = 0;
    // Signals are dispatched on the context that is current where the subscription is made.
    runOnBusThread([&] {
        id = g_dbus_connection_signal_subscribe(
            connection_, nullptr, interface.c_str(), member.c_str(),
            path.empty() ? nullptr : path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
                try {
                    static_cast<Subscription*>(data)->handler(Variant(parameters));
                } catch (...) {
                    // A handler's failure must not unwind through the bus's dispatch.
                }
            },
            subscription, [](gpointer data) { delete static_cast<Subscription*>(data); });
    });
    return id;
}

void MutterBus::unsubscribe(unsigned id) {
    if (id == 0) {
        return;
    }
    // On the dispatching thread, so that no queued emission of it runs afterwards.
    runOnBusThread([&] { g_dbus_connection_signal_unsubscribe(connection_, id); });
}

void MutterBus::runOnBusThread(const std::function<void()>& work) const {
    if (onBusThread()) {
        work();
        return;
    }
    struct Job {
        const std::function<void()>* work;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    } job{&work, {}, {}, false};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            try {
                (*j->work)();
            } catch (...) {
            }
            const std::scoped_lock lock(j->mutex);
            j->finished = true;
            j->done.notify_one();
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.done.wait(lock, [&] { return job.finished; });
}

std::shared_ptr<MutterBus> MutterBus::shared() {
    static NeverDestroyed<std::mutex> mutex;
    static NeverDestroyed<std::weak_ptr<MutterBus>> current;
    const std::scoped_lock lock(*mutex);
    if (auto bus = current->lock()) {
        return bus;
    }
    auto bus = std::make_shared<MutterBus>();
    *current = bus;
    return bus;
}

} // namespace slatewick::platform::gnome
