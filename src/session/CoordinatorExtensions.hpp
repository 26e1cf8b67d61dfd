#pragma once

#include "session/HostSettings.hpp"

#include <functional>

namespace slatewick::session {

// Which settings change is asked for (by the iPad, or the display manager resolving the
// selected display's temporary id); each has its own save, sync and rebuild rules.
enum class IPadSettingsChange { mirrorFit, linePreview, workspacePatch, displayUUIDResolved };

// The coordinator's work that is built beside the session road rather than on it: the settings
// update and telemetry. The coordinator calls each at the point of the session road that
// needs it; all calls are on the main thread. There is deliberately no default: a program
// that has not wired one in does not build, and a test records every call.
class CoordinatorExtensions {
public:
    virtual ~CoordinatorExtensions() = default;

    // The settings update: runs the mutation on a copy and applies what changed.
    virtual void updateSettings(IPadSettingsChange change,
                                const std::function<void(HostSettings&)>& mutation) = 0;
    // Copies the raw counters into the published telemetry.
    virtual void publishTelemetry() = 0;
};

} // namespace slatewick::session
