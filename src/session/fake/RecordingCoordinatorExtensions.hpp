#pragma once

#include "session/CoordinatorExtensions.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace slatewick::session {

// Counts every call the coordinator makes into its extensions and keeps their arguments.
class RecordingCoordinatorExtensions final : public CoordinatorExtensions {
public:
    struct SettingsUpdate {
        IPadSettingsChange change;
        std::function<void(HostSettings&)> mutation;
    };

    std::map<std::string, int> calls;
    std::vector<SettingsUpdate> settingsUpdates;

    int count(const std::string& name) const {
        const auto found = calls.find(name);
        return found == calls.end() ? 0 : found->second;
    }

    void updateSettings(IPadSettingsChange change,
                        const std::function<void(HostSettings&)>& mutation) override {
        ++calls["updateSettings"];
        settingsUpdates.push_back({change, mutation});
    }
    void publishTelemetry() override { ++calls["publishTelemetry"]; }
};

} // namespace slatewick::session
