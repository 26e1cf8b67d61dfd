#pragma once

// A JSON document carried as raw bytes: from the host the workspace configuration, from the tablet
// a workspace patch. It travels as a data run, so its bytes are not checked here. Fields are in
// wire order.

#include <string>

namespace slatewick::protocol {

struct WorkspaceConfigSyncPacket {
    std::string configJSON;

    friend bool operator==(const WorkspaceConfigSyncPacket&,
                           const WorkspaceConfigSyncPacket&) = default;
};

} // namespace slatewick::protocol
