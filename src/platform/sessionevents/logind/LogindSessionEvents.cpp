/*
 * Feeds one set of handlers from three places: logind signals on the system bus, screensaver
 * signals on the session bus, and SIGTERM and SIGINT through the main loop. start drops any
 * earlier subscriptions, stores the handlers, then subscribes and reads the current state, so a
 * handler may run before start returns. The static callbacks get the object back from their data
 * pointer, and lock and activity changes pass through a comparison with the last reported value.
 * stop must run before the object goes, since the callbacks hold a raw pointer to it; the
 * destructor sees to that.
 */
#include "platform/Log.hpp"
#include "platform/sessionevents/SessionEventSource.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace slatewick::platform::sessionevents {
namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";
// Applies to each call, and the calls block the main thread. Finding the session takes up to two
// calls and reading its state two more, so start can wait about 12 seconds on a silent logind.
constexpr int callTimeoutMs = 3000;

const Log& log() {
    static const Log instance{"com.tallowfen.slatewicknova.mac", "Session"};
    return instance;
}

// Calls logind and answers its reply, or nothing with the error kept in `error`.
GVariant* callLogind(GDBusConnection* bus, const char* path, const char* interface,
                     const char* method, GVariant* parameters, const GVariantType* replyType,
                     std::string& error) {
    GError* failure = nullptr;
    // The caller must unref the reply. One whose type differs from replyType comes back as a
    // failure, so callers can unpack a non-null reply without checking its shape.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, logindName, path, interface, method, parameters, replyType,
                                    G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &failure);
    if (reply == nullptr) {
        error = failure != nullptr ? failure->message : "no reply";
        g_clear_error(&failure);
    }
    return reply;
}

class LogindSessionEvents final : public SessionEventSource {
public:
    ~LogindSessionEvents() override { stop(); }

    void start(Handlers handlers) override {
        // Without this a second start would overwrite the ids of the first, and its sources and
        // subscriptions could no longer be removed.
        stop();
        // Stored before anything is followed, because followLogind may at once report a locked or
        // inactive session through them.
        handlers_ = std::move(handlers);
        // Handled on the main loop, so the default action no longer ends the process.
        termSource_ = g_unix_signal_add(SIGTERM, &onTerminationSignal, this);
        intSource_ = g_unix_signal_add(SIGINT, &onTerminationSignal, this);
        followLogind();
        followScreensaver();
    }

    void stop() override {
        if (termSource_ != 0) {
            g_source_remove(termSource_);
            termSource_ = 0;
        }
        if (intSource_ != 0) {
            g_source_remove(intSource_);
            intSource_ = 0;
        }
        // A subscription id has meaning only on the connection that issued it, so each is paired
        // with its own bus. Zero means not subscribed.
        for (auto& [bus, id] :
             {std::pair{systemBus_, &managerSignals_}, std::pair{systemBus_, &sessionSignals_},
              std::pair{sessionBus_, &saverSignals_}}) {
            if (*id != 0 && bus != nullptr) {
                g_dbus_connection_signal_unsubscribe(bus, *id);
            }
            *id = 0;
        }
        // g_bus_get_sync hands out a connection shared by the whole process. This gives up one
        // reference and may not close it, which is why the subscriptions are removed explicitly
        // first.
        g_clear_object(&systemBus_);
        g_clear_object(&sessionBus_);
        handlers_ = {};
        sessionPath_.clear();
        // Back to the unlocked, nothing-reported baseline, so that the next start compares against
        // it and not against the previous run.
        logindLocked_ = false;
        saverActive_ = false;
        reportedLocked_ = false;
        activeReported_.reset();
    }

private:
    void followLogind() {
        GError* failure = nullptr;
        systemBus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
        if (systemBus_ == nullptr) {
            log().notice("No system bus ({}): screen lock, sleep, power-off and user switching "
                         "are not followed",
                         failure != nullptr ? failure->message : "unknown error");
            g_clear_error(&failure);
            return;
        }
        std::string error;
        if (const auto path = findSession(error)) {
            sessionPath_ = *path;
        } else {
            log().notice("logind is not available ({}): screen lock, sleep, power-off and user "
                         "switching are not followed",
                         error);
            g_clear_object(&systemBus_);
            return;
        }
        // The null member lets every signal of the manager through; onManagerSignal picks by
        // argument type and name.
        managerSignals_ = g_dbus_connection_signal_subscribe(
            systemBus_, logindName, managerInterface, nullptr, managerPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &onManagerSignal, this, nullptr);
        // Subscribed before the state is read, so a change that falls between the two still
        // arrives. The session interface is matched against the signal's first argument, which
        // names the interface whose properties changed.
        sessionSignals_ = g_dbus_connection_signal_subscribe(
            systemBus_, logindName, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            sessionPath_.c_str(), sessionInterface, G_DBUS_SIGNAL_FLAGS_NONE, &onSessionProperties,
            this, nullptr);
        const auto locked = readSessionBool("LockedHint");
        const auto active = readSessionBool("Active");
        if (locked.value_or(false)) {
            logindLocked_ = true;
            reportLock();
        }
        // Only a known false is reported. A failed read or an active session stays silent, since
        // handlers assume active at the start.
        if (active && !*active) {
            deliverActive(false);
        }
    }

    // Asks by process id first and by session id second. If both fail, the result is empty and
    // `error` holds the message of the second call.
    std::optional<std::string> findSession(std::string& error) {
        std::optional<std::string> path;
        const auto fromReply = [&](GVariant* reply) {
            if (reply != nullptr) {
                const gchar* object = nullptr;
                g_variant_get(reply, "(&o)", &object);
                // The &o format lends a pointer into the reply, so the path is copied into the
                // string before the reply is released.
                path = object;
                g_variant_unref(reply);
            }
        };
        fromReply(callLogind(systemBus_, managerPath, managerInterface, "GetSessionByPID",
                             g_variant_new("(u)", static_cast<guint32>(::getpid())),
                             G_VARIANT_TYPE("(o)"), error));
        if (!path) {
            // Started outside any session (from a service, say): the caller's seat session.
            const char* id = std::getenv("XDG_SESSION_ID");
            fromReply(callLogind(systemBus_, managerPath, managerInterface, "GetSession",
                                 g_variant_new("(s)", id != nullptr && *id != '\0' ? id : "auto"),
                                 G_VARIANT_TYPE("(o)"), error));
        }
        return path;
    }

    // Empty when the call fails or the property is not a boolean, which lets callers tell
    // "unknown" from false.
    std::optional<bool> readSessionBool(const char* property) {
        std::string error;
        GVariant* reply = callLogind(
            systemBus_, sessionPath_.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", sessionInterface, property), G_VARIANT_TYPE("(v)"), error);
        if (reply == nullptr) {
            return std::nullopt;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::optional<bool> result;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            result = g_variant_get_boolean(value) != FALSE;
        }
        g_variant_unref(value);
        g_variant_unref(reply);
        return result;
    }

    void followScreensaver() {
        // Without a session bus only the screensaver is left out; logind and the termination
        // signals are still followed.
        sessionBus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (sessionBus_ == nullptr) {
            return;
        }
        // Every screensaver that speaks this interface name (and GNOME's, under its own).
        saverSignals_ = g_dbus_connection_signal_subscribe(
            sessionBus_, nullptr, nullptr, "ActiveChanged", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &onScreensaverSignal, this, nullptr);
    }

    // Merges the two lock sources, so overlapping ones give one lock and one unlock. If logind
    // locks, the screensaver starts, logind unlocks and the screensaver ends, lockChanged gets
    // true at the first step and false at the last, with nothing between.
    void reportLock() {
        const bool locked = logindLocked_ || saverActive_;
        if (locked == reportedLocked_) {
            return;
        }
        reportedLocked_ = locked;
        call(handlers_.lockChanged, locked);
    }

    // An empty activeReported_ equals neither true nor false, so the first value to come here is
    // delivered whichever it is; after that only changes are.
    void deliverActive(bool active) {
        if (activeReported_ == active) {
            return;
        }
        activeReported_ = active;
        call(handlers_.activeChanged, active);
    }

    template <typename Handler, typename... Args>
    static void call(const Handler& handler, Args... args) {
        if (!handler) {
            return;
        }
        // The callers are mostly callbacks run from GLib's C code, which an exception must not
        // unwind through.
        try {
            handler(args...);
        } catch (...) {
            log().error("A session event could not be handled");
        }
    }

    static gboolean onTerminationSignal(gpointer data) {
        auto* self = static_cast<LogindSessionEvents*>(data);
        log().notice("Asked to terminate");
        call(self->handlers_.terminationRequested);
        // Keeps the source installed, so a repeated signal is reported again and the stored id
        // stays valid for stop.
        return G_SOURCE_CONTINUE;
    }

    static void onManagerSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* signal, GVariant* parameters, gpointer data) {
        auto* self = static_cast<LogindSessionEvents*>(data);
        // Other manager signals carry other arguments, and unpacking those as one boolean would be
        // an error.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            return;
        }
        gboolean flag = FALSE;
        g_variant_get(parameters, "(b)", &flag);
        const std::string_view name = signal;
        // Sleep passes both values on, true before and false after. A shutdown signal carrying
        // false is ignored, so powerOff runs only when a shutdown is announced.
        if (name == "PrepareForSleep") {
            log().notice("{}", flag ? "The machine is going to sleep" : "The machine woke up");
            call(self->handlers_.sleepChanged, flag != FALSE);
        } else if (name == "PrepareForShutdown" && flag) {
            log().notice("The machine is powering off");
            call(self->handlers_.powerOff);
        }
    }

    static void onSessionProperties(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<LogindSessionEvents*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) {
            return;
        }
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        // A changed property arrives either with its new value or only by name in the invalidated
        // list; in the second case it is fetched from logind. A property in neither list gives an
        // empty result and leaves the state as it was.
        const auto value = [&](const char* key) -> std::optional<bool> {
            gboolean flag = FALSE;
            if (g_variant_lookup(changed, key, "b", &flag)) {
                return flag != FALSE;
            }
            const gchar** names = g_variant_get_strv(invalidated, nullptr);
            const bool named = names != nullptr && g_strv_contains(names, key);
            // Frees the array alone; its strings belong to the variant.
            g_free(names);
            return named ? self->readSessionBool(key) : std::nullopt;
        };
        const auto locked = value("LockedHint");
        const auto active = value("Active");
        // Released only after both lookups, which read from these two variants.
        g_variant_unref(changed);
        g_variant_unref(invalidated);
        if (locked) {
            self->logindLocked_ = *locked;
            self->reportLock();
        }
        if (active) {
            self->deliverActive(*active);
        }
    }

    static void onScreensaverSignal(GDBusConnection*, const gchar*, const gchar*,
                                    const gchar* interface, const gchar*, GVariant* parameters,
                                    gpointer data) {
        auto* self = static_cast<LogindSessionEvents*>(data);
        // The subscription names no sender, interface or path, so ActiveChanged signals of
        // unrelated services arrive here too and are dropped by interface name.
        const std::string_view name = interface;
        if ((name != "org.freedesktop.ScreenSaver" && name != "org.gnome.ScreenSaver") ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
            return;
        }
        gboolean active = FALSE;
        g_variant_get(parameters, "(b)", &active);
        self->saverActive_ = active != FALSE;
        self->reportLock();
    }

    Handlers handlers_;
    guint termSource_ = 0;
    guint intSource_ = 0;
    GDBusConnection* systemBus_ = nullptr;
    GDBusConnection* sessionBus_ = nullptr;
    guint managerSignals_ = 0;
    guint sessionSignals_ = 0;
    guint saverSignals_ = 0;
    std::string sessionPath_;
    // What each source said last; reportLock combines the two and compares the result with
    // reportedLocked_.
    bool logindLocked_ = false;
    bool saverActive_ = false;
    bool reportedLocked_ = false;
    std::optional<bool> activeReported_;
};

} // namespace

std::unique_ptr<SessionEventSource> makeSessionEventSource() {
    return std::make_unique<LogindSessionEvents>();
}

} // namespace slatewick::platform::sessionevents
