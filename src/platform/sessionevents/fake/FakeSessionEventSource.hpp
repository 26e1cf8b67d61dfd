/*
 * Keeps the handlers given to start so that they can be fired by hand, and plays the chosen
 * initial state before start returns.
 */
#pragma once

#include "platform/sessionevents/SessionEventSource.hpp"

namespace slatewick::platform::sessionevents {

// A session whose events a test sends through `handlers`.
class FakeSessionEventSource final : public SessionEventSource {
public:
    void start(Handlers h) override {
        handlers = std::move(h);
        ++starts;
        if (lockedAtStart && handlers.lockChanged) {
            handlers.lockChanged(true);
        }
        if (inactiveAtStart && handlers.activeChanged) {
            handlers.activeChanged(false);
        }
    }
    void stop() override {
        // Calling an emptied std::function throws, so check a handler before firing it after stop.
        handlers = {};
        ++stops;
    }

    Handlers handlers;
    bool lockedAtStart = false;
    bool inactiveAtStart = false;
    int starts = 0;
    int stops = 0;
};

} // namespace slatewick::platform::sessionevents
