#pragma once

#include <optional>
#include <string>
#include <string_view>

// Marketing names of iPad machine identifiers.
namespace slatewick::core::IPadModelCatalog {

// The name for an identifier such as "iPad14,5", after trimming Unicode whitespace at both ends;
// nothing for an unknown or empty identifier. Matching is exact and case-sensitive.
std::optional<std::string_view> modelName(std::string_view machineIdentifier);

// The device's own identifier, given the machine field of its uname information and the
// SIMULATOR_MODEL_IDENTIFIER environment variable: on a Mac (x86_64, arm64) a simulator names the
// device it simulates. Reading both is left to the caller so that this stays free of system calls.
std::string currentModelIdentifier(std::string_view unameMachine,
                                   std::optional<std::string_view> simulatorModelIdentifier);

} // namespace slatewick::core::IPadModelCatalog
