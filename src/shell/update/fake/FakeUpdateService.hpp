#pragma once

#include "shell/update/UpdateServicing.hpp"

#include <optional>
#include <vector>

namespace slatewick::shell::update {

// An update service the test drives: it records the calls, fails its start when told to, and
// sends the events the test gives it to the installed handler.
class FakeUpdateService final : public UpdateServicing {
public:
    void setOnEvent(EventHandler handler) override {
        ++handlerChanges;
        onEvent = std::move(handler);
    }
    std::optional<platform::update::UpdaterError> startUpdater() override {
        ++startCount;
        for (const auto& event : eventsDuringStart) {
            send(event);
        }
        return startError;
    }
    void requestCheck() override { ++checkCount; }
    void setAutomaticChecks(bool enabled) override { automaticChecksRequests.push_back(enabled); }

    void send(const UpdateServiceEvent& event) {
        if (onEvent) {
            onEvent(event);
        }
    }

    EventHandler onEvent;
    std::optional<platform::update::UpdaterError> startError;
    std::vector<UpdateServiceEvent> eventsDuringStart;
    int handlerChanges = 0;
    int startCount = 0;
    int checkCount = 0;
    std::vector<bool> automaticChecksRequests;
};

} // namespace slatewick::shell::update
