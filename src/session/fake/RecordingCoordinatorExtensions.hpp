/*
 * Stands in for the coordinator's extensions in tests: each override raises a counter under its
 * own method name, and two hooks let a test act or throw from inside a call. Tests read the
 * results through count() and identities, and there is no locking, so calls and reads must not
 * overlap across threads.
 */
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
    std::map<std::string, int> calls;
    std::vector<protocol::DeviceIdentityPacket> identities;
    // Returned by currentClientWorkspaceConfig; a test may change it between calls.
    core::WorkspaceConfig workspace = core::defaultWorkspaceConfig();
    std::function<void()> onProbeStandby;
    // Runs inside recordDeviceIdentity; a test may throw from it.
    std::function<void()> onRecordDeviceIdentity;

    // Looks the name up with find, since operator[] would insert a zero entry and does not work on
    // a const map. A misspelt name also gives 0.
    int count(const std::string& name) const {
        const auto found = calls.find(name);
        return found == calls.end() ? 0 : found->second;
    }

    void probeStandby() override {
        ++calls["probeStandby"];
        // The counter is raised first, so the hook already sees its own call counted.
        if (onProbeStandby) {
            onProbeStandby();
        }
    }
    void startDevicePresence() override { ++calls["startDevicePresence"]; }
    void stopDevicePresence() override { ++calls["stopDevicePresence"]; }
    void schedulePermissionPoll() override { ++calls["schedulePermissionPoll"]; }
    void cancelPermissionPoll() override { ++calls["cancelPermissionPoll"]; }
    void checkPermissions() override { ++calls["checkPermissions"]; }
    void recordDeviceIdentity(const protocol::DeviceIdentityPacket& identity,
                              const std::optional<std::string>&) override {
        ++calls["recordDeviceIdentity"];
        // Stored before the hook runs, so an identity is kept even when the hook throws. The
        // optional string is not recorded.
        identities.push_back(identity);
        if (onRecordDeviceIdentity) {
            onRecordDeviceIdentity();
        }
    }
    core::WorkspaceConfig currentClientWorkspaceConfig() override {
        ++calls["currentClientWorkspaceConfig"];
        return workspace;
    }
};

} // namespace slatewick::session
