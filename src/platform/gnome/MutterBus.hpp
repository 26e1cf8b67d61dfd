#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace slatewick::platform::gnome {

// A call to the compositor failed or its answer did not have the expected shape.
class MutterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An owned GVariant reference.
class Variant {
public:
    Variant() = default;
    // Takes a reference (sinking a floating one).
    explicit Variant(GVariant* value);
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant other) noexcept;
    ~Variant();

    GVariant* get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }
    // Child i of a tuple or array.
    Variant child(std::size_t i) const;
    std::size_t size() const;

private:
    GVariant* value_ = nullptr;
};

// A connection of our own to the session bus, with a thread that dispatches its signals. The
// connection is private (not the process's shared one) because the compositor ends every
// screen-cast and remote-desktop session of a connection when it closes, so ours go away with
// this object whatever else the process has open. Calls may be made from any thread.
class MutterBus {
public:
    using SignalHandler = std::function<void(const Variant& parameters)>;

    // Throws MutterError when there is no session bus.
    MutterBus();
    ~MutterBus();
    MutterBus(const MutterBus&) = delete;
    MutterBus& operator=(const MutterBus&) = delete;

    // Whether the session bus has owners for the compositor's display, screen-cast and
    // remote-desktop services.
    bool hasMutterServices() const;

    // A blocking method call; replyType is a GVariant type string such as "(o)". Throws
    // MutterError with the compositor's message.
    Variant call(const std::string& name, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters, const char* replyType,
                 int timeoutMs = 5000) const;
    // A property through org.freedesktop.DBus.Properties.Get.
    Variant property(const std::string& name, const std::string& path, const std::string& interface,
                     const std::string& property) const;

    // Calls handler on the bus thread for each matching signal until unsubscribe; returns the
    // subscription's id. Never call unsubscribe from the handler of another subscription's
    // owner without care: once unsubscribe returns, the handler does not run again.
    unsigned subscribe(const std::string& interface, const std::string& member,
                       const std::string& path, SignalHandler handler);
    void unsubscribe(unsigned id);

    // Runs work on the bus thread (at once when already on it), waiting for it to finish.
    void runOnBusThread(const std::function<void()>& work) const;
    bool onBusThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // The bus of this process's compositor session while anything holds it.
    static std::shared_ptr<MutterBus> shared();

private:
    struct Subscription;

    GDBusConnection* connection_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

inline constexpr const char* screenCastName = "org.gnome.Mutter.ScreenCast";
inline constexpr const char* remoteDesktopName = "org.gnome.Mutter.RemoteDesktop";
inline constexpr const char* displayConfigName = "org.gnome.Mutter.DisplayConfig";

} // namespace slatewick::platform::gnome
