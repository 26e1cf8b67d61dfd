// Feeds arbitrary bytes to the workspace document decoder (the iPad and the settings file both
// reach it). Anything it accepts must encode and decode back to an equal document.
#include "core/WorkspaceConfig.hpp"
#include "protocol/json/JsonDecodeError.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using slatewick::core::WorkspaceConfig;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto config = WorkspaceConfig::decode(text);
        const auto again = WorkspaceConfig::decode(config.encode());
        if (!(again == config)) {
            std::abort();
        }
    } catch (const slatewick::protocol::json::JsonDecodeError&) {
    }
    return 0;
}
