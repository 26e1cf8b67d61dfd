#pragma once

#include "input/PencilCatalog.hpp"
#include "platform/DefaultsStore.hpp"
#include "session/HostSettings.hpp"

namespace slatewick::session {

// Reads and writes the host settings under the "host." keys of the user's defaults. Reading is
// forgiving: a missing or damaged value takes its default or is clamped, and a stored workspace
// document or pencil configuration that cannot be used is protected from later saves. Keeps no
// copy of the settings; main thread only.
class HostSettingsStore {
public:
    explicit HostSettingsStore(platform::DefaultsStore& defaults,
                               input::PencilCatalog catalog = input::loadPencilCatalog());

    // Never fails.
    HostSettings loadSettings() const;
    // Writes every key in a fixed order, skipping protected documents, temporary display ids,
    // invalid pencil shortcuts and any value that cannot be encoded or stored. Values are
    // written as held, then the database is written out, which leaves the file untouched when
    // no value changed; never fails (a write error is logged and the previous file stays).
    void saveSettings(const HostSettings& settings);

    platform::DefaultsStore& defaults() const { return defaults_; }

private:
    platform::DefaultsStore& defaults_;
    input::PencilCatalog catalog_;
};

} // namespace slatewick::session
