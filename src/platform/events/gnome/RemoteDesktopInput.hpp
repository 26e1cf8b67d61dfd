#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace slatewick::platform::gnome {
class ScreenCastRegistry;
class ScreenCastSession;
} // namespace slatewick::platform::gnome

namespace slatewick::platform::events::gnome {

// Input for the compositor's remote-desktop sessions, sent in order from a thread of its own
// and spaced out: calls made back to back lose events (a press lands before the pointer's
// move has given the window focus), and a button or key that follows a move within the same
// frame of the compositor can land where the pointer was before the move. Pointer positions are
// desktop coordinates; each goes to the session whose stream shows that point, relative to the
// stream. Consecutive moves still waiting are merged into the newest. Calls return at once and may
// come from any thread.
class RemoteDesktopInput {
public:
    // spacing: between any two calls, except betweenKeys between two key events (the
    // compositor takes a key after a key in order; only the pointer needs time to give focus);
    // afterMove: between a move and a button or key.
    explicit RemoteDesktopInput(
        platform::gnome::ScreenCastRegistry& registry,
        std::chrono::milliseconds spacing = std::chrono::milliseconds(12),
        std::chrono::milliseconds afterMove = std::chrono::milliseconds(40),
        std::chrono::milliseconds betweenKeys = std::chrono::milliseconds(2));
    ~RemoteDesktopInput();
    RemoteDesktopInput(const RemoteDesktopInput&) = delete;
    RemoteDesktopInput& operator=(const RemoteDesktopInput&) = delete;

    void motion(double x, double y);
    // A button by its Linux input code (BTN_LEFT is 0x110).
    void button(std::uint32_t code, bool down);
    // A key by its Linux input code.
    void key(std::uint32_t code, bool down);
    // A key by its symbol, which the compositor finds in its layout (or drops when it lacks it).
    void keysym(std::uint32_t keysym, bool down);
    // Smooth scrolling in pixels, positive down and right.
    void scroll(double dx, double dy);

    // Until everything queued before this call has been sent (whatever comes meanwhile); false
    // when the time ran out.
    bool waitUntilSent(std::chrono::milliseconds timeout);
    // Events no session took (none running, or the compositor refused them).
    std::uint64_t undelivered() const;

private:
    enum class Kind : std::uint8_t { motion, button, key, keysym, scroll };
    struct Event {
        Kind kind = Kind::motion;
        double x = 0;
        double y = 0;
        std::uint32_t code = 0;
        bool down = false;
    };

    void push(const Event& event);
    void run();
    bool send(const Event& event);
    void send(platform::gnome::ScreenCastSession& session, const Event& event) const;
    void warmUp(platform::gnome::ScreenCastSession& session, const Event& event);

    platform::gnome::ScreenCastRegistry& registry_;
    const std::chrono::milliseconds spacing_;
    const std::chrono::milliseconds afterMove_;
    const std::chrono::milliseconds betweenKeys_;
    const std::chrono::milliseconds warmUpPause_{200};
    // Sessions (by stream and device) that have had their first event; sender thread only.
    std::vector<std::string> warmed_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Event> queue_;
    // Events queued (a merged move counts as the one it replaced) and events sent so far.
    std::uint64_t queued_ = 0;
    std::uint64_t sent_ = 0;
    bool stopping_ = false;
    std::uint64_t undelivered_ = 0;
    std::thread thread_;
};

} // namespace slatewick::platform::events::gnome
