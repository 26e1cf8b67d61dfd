#pragma once

#include <functional>
#include <memory>

namespace slatewick::platform::sessionevents {

// The desktop session's events that pause or end the host's work: screen lock, the session
// leaving the seat's foreground (user switching), sleep, power-off, and the request to
// terminate (SIGTERM). Main thread.
class SessionEventSource {
public:
    struct Handlers {
        // The state at start is reported through these too, once, when it differs from
        // unlocked and active.
        std::function<void(bool locked)> lockChanged;
        std::function<void(bool active)> activeChanged;
        // True before the machine sleeps, false after it woke.
        std::function<void(bool sleeping)> sleepChanged;
        std::function<void()> powerOff;
        std::function<void()> terminationRequested;
    };

    virtual ~SessionEventSource() = default;
    // Starts following the events; a facility that is missing is logged once and left out.
    virtual void start(Handlers handlers) = 0;
    // No handler runs after this returns.
    virtual void stop() = 0;
};

// logind on the system bus, the screensaver on the session bus, SIGTERM and SIGINT through the
// main loop.
std::unique_ptr<SessionEventSource> makeSessionEventSource();

} // namespace slatewick::platform::sessionevents
