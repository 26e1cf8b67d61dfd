#include "platform/events/gnome/RemoteDesktopInput.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/ScreenCastRegistry.hpp"
#include "platform/gnome/ScreenCastSession.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <algorithm>
#include <thread>

namespace slatewick::platform::events::gnome {

namespace {

const Log& log() {
    static const NeverDestroyed<Log> instance("com.tallowfen.slatewicknova.mac", "Input");
    return *instance;
}

} // namespace

RemoteDesktopInput::RemoteDesktopInput(platform::gnome::ScreenCastRegistry& registry,
                                       std::chrono::milliseconds spacing,
                                       std::chrono::milliseconds afterMove,
                                       std::chrono::milliseconds betweenKeys)
    : registry_(registry), spacing_(spacing), afterMove_(afterMove), betweenKeys_(betweenKeys),
      thread_([this] { run(); }) {}

RemoteDesktopInput::~RemoteDesktopInput() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    idle_.notify_all();
    thread_.join();
}

void RemoteDesktopInput::motion(double x, double y) {
    push({Kind::motion, x, y, 0, false});
}
void RemoteDesktopInput::button(std::uint32_t code, bool down) {
    push({Kind::button, 0, 0, code, down});
}
void RemoteDesktopInput::key(std::uint32_t code, bool down) {
    push({Kind::key, 0, 0, code, down});
}
void RemoteDesktopInput::keysym(std::uint32_t keysym, bool down) {
    push({Kind::keysym, 0, 0, keysym, down});
}
void RemoteDesktopInput::scroll(double dx, double dy) {
    push({Kind::scroll, dx, dy, 0, false});
}

void RemoteDesktopInput::push(const Event& event) {
    {
        const std::scoped_lock lock(mutex_);
        if (event.kind == Kind::motion && !queue_.empty() && queue_.back().kind == Kind::motion) {
            queue_.back() = event;
        } else {
            queue_.push_back(event);
            ++queued_;
        }
    }
    wake_.notify_one();
}

bool RemoteDesktopInput::waitUntilSent(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::uint64_t upTo = queued_;
    return idle_.wait_for(lock, timeout, [&] { return sent_ >= upTo || stopping_; }) &&
           sent_ >= upTo;
}

std::uint64_t RemoteDesktopInput::undelivered() const {
    const std::scoped_lock lock(mutex_);
    return undelivered_;
}

void RemoteDesktopInput::run() {
    pthread_setname_np(pthread_self(), "remote-input");
    const auto isKey = [](Kind kind) {
        return kind == Kind::key || kind == Kind::keysym;
    };
    auto next = std::chrono::steady_clock::now();
    auto lastMove = std::chrono::steady_clock::time_point{};
    auto lastSent = std::chrono::steady_clock::time_point{};
    bool lastWasKey = false;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        // Spaced from the previous call; a move arriving meanwhile still merges.
        const Kind kind = queue_.front().kind;
        const auto spaced = lastWasKey && isKey(kind) ? lastSent + betweenKeys_ : next;
        const auto due = kind == Kind::motion ? spaced : std::max(spaced, lastMove + afterMove_);
        if (wake_.wait_until(lock, due, [&] { return stopping_; })) {
            return;
        }
        const Event event = queue_.front();
        queue_.pop_front();
        lock.unlock();
        const bool delivered = send(event);
        lastSent = std::chrono::steady_clock::now();
        lastWasKey = isKey(event.kind);
        next = lastSent + spacing_;
        if (event.kind == Kind::motion) {
            lastMove = std::chrono::steady_clock::now();
        }
        lock.lock();
        ++sent_;
        if (!delivered) {
            ++undelivered_;
        }
        idle_.notify_all();
    }
}

// The compositor gives its seat a pointer or a keyboard only with the first event of that kind,
// and clients take a moment to pick the new device up: whatever comes meanwhile is lost. So the
// first pointer and the first key event of each session are preceded by a harmless one (a move
// to where the pointer goes, a Shift tap) and a pause.
void RemoteDesktopInput::warmUp(platform::gnome::ScreenCastSession& session, const Event& event) {
    const bool keyboard = event.kind == Kind::key || event.kind == Kind::keysym;
    const std::string id = session.streamPath() + (keyboard ? "/keyboard" : "/pointer");
    if (std::find(warmed_.begin(), warmed_.end(), id) != warmed_.end()) {
        return;
    }
    warmed_.push_back(id);
    if (keyboard) {
        constexpr std::uint32_t keyLeftShift = 42;
        session.notify("NotifyKeyboardKeycode", g_variant_new("(ub)", keyLeftShift, TRUE));
        session.notify("NotifyKeyboardKeycode", g_variant_new("(ub)", keyLeftShift, FALSE));
    } else if (event.kind != Kind::motion) {
        // A button or a scroll before any move: the pointer appears where it already is.
        session.notify("NotifyPointerMotionRelative", g_variant_new("(dd)", 0.0, 0.0));
    } else {
        send(session, event);
    }
    std::this_thread::sleep_for(warmUpPause_);
}

bool RemoteDesktopInput::send(const Event& event) {
    try {
        const auto hit =
            event.kind == Kind::motion ? registry_.at(event.x, event.y) : registry_.latest();
        if (!hit) {
            return false;
        }
        // Pointer positions are relative to the stream that shows them, in its pixels (twice
        // the desktop's units on a monitor at scale 2).
        Event local = event;
        if (event.kind == Kind::motion) {
            local.x = (event.x - static_cast<double>(hit->rect.x)) * hit->scale;
            local.y = (event.y - static_cast<double>(hit->rect.y)) * hit->scale;
        }
        warmUp(*hit->session, local);
        send(*hit->session, local);
        return true;
    } catch (const platform::gnome::MutterError& e) {
        log().notice("The compositor refused an input event: {}", e.what());
        return false;
    }
}

void RemoteDesktopInput::send(platform::gnome::ScreenCastSession& session,
                              const Event& event) const {
    switch (event.kind) {
    case Kind::motion:
        session.notify("NotifyPointerMotionAbsolute",
                       g_variant_new("(sdd)", session.streamPath().c_str(), event.x, event.y));
        break;
    case Kind::button:
        session.notify("NotifyPointerButton", g_variant_new("(ib)", static_cast<gint32>(event.code),
                                                            event.down ? TRUE : FALSE));
        break;
    case Kind::key:
        session.notify("NotifyKeyboardKeycode",
                       g_variant_new("(ub)", event.code, event.down ? TRUE : FALSE));
        break;
    case Kind::keysym:
        session.notify("NotifyKeyboardKeysym",
                       g_variant_new("(ub)", event.code, event.down ? TRUE : FALSE));
        break;
    case Kind::scroll:
        // Flag 1: the scroll of this call is complete (no kinetic continuation).
        session.notify("NotifyPointerAxis", g_variant_new("(ddu)", event.x, event.y, 1u));
        break;
    }
}

} // namespace slatewick::platform::events::gnome
