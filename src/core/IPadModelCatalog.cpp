#include "core/IPadModelCatalog.hpp"

#include "core/UnicodeText.hpp"

#include <array>
#include <utility>

namespace slatewick::core::IPadModelCatalog {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Immutable from program start, so every thread sees the same table without initialisation.
constexpr std::array<Entry, 58> models{{
    {"iPad16,1", "iPad mini 7"},
    {"iPad16,2", "iPad mini 7"},
    {"iPad14,1", "iPad mini 6"},
    {"iPad14,2", "iPad mini 6"},
    {"iPad11,1", "iPad mini 5"},
    {"iPad11,2", "iPad mini 5"},
    {"iPad16,3", "iPad Pro 11\" (M4)"},
    {"iPad16,4", "iPad Pro 11\" (M4)"},
    {"iPad16,5", "iPad Pro 13\" (M4)"},
    {"iPad16,6", "iPad Pro 13\" (M4)"},
    {"iPad14,3", "iPad Pro 11\" (M2)"},
    {"iPad14,4", "iPad Pro 11\" (M2)"},
    {"iPad14,5", "iPad Pro 12.9\" (M2)"},
    {"iPad14,6", "iPad Pro 12.9\" (M2)"},
    {"iPad13,4", "iPad Pro 11\" (M1)"},
    {"iPad13,5", "iPad Pro 11\" (M1)"},
    {"iPad13,6", "iPad Pro 11\" (M1)"},
    {"iPad13,7", "iPad Pro 11\" (M1)"},
    {"iPad13,8", "iPad Pro 12.9\" (M1)"},
    {"iPad13,9", "iPad Pro 12.9\" (M1)"},
    {"iPad13,10", "iPad Pro 12.9\" (M1)"},
    {"iPad13,11", "iPad Pro 12.9\" (M1)"},
    {"iPad8,9", "iPad Pro 11\" (2020)"},
    {"iPad8,10", "iPad Pro 11\" (2020)"},
    {"iPad8,11", "iPad Pro 12.9\" (2020)"},
    {"iPad8,12", "iPad Pro 12.9\" (2020)"},
    {"iPad8,1", "iPad Pro 11\" (2018)"},
    {"iPad8,2", "iPad Pro 11\" (2018)"},
    {"iPad8,3", "iPad Pro 11\" (2018)"},
    {"iPad8,4", "iPad Pro 11\" (2018)"},
    {"iPad8,5", "iPad Pro 12.9\" (2018)"},
    {"iPad8,6", "iPad Pro 12.9\" (2018)"},
    {"iPad8,7", "iPad Pro 12.9\" (2018)"},
    {"iPad8,8", "iPad Pro 12.9\" (2018)"},
    {"iPad15,3", "iPad Air 11\" (M3)"},
    {"iPad15,4", "iPad Air 11\" (M3)"},
    {"iPad15,5", "iPad Air 13\" (M3)"},
    {"iPad15,6", "iPad Air 13\" (M3)"},
    {"iPad14,8", "iPad Air 11\" (M2)"},
    {"iPad14,9", "iPad Air 11\" (M2)"},
    {"iPad14,10", "iPad Air 13\" (M2)"},
    {"iPad14,11", "iPad Air 13\" (M2)"},
    {"iPad13,16", "iPad Air 5"},
    {"iPad13,17", "iPad Air 5"},
    {"iPad13,1", "iPad Air 4"},
    {"iPad13,2", "iPad Air 4"},
    {"iPad11,3", "iPad Air 3"},
    {"iPad11,4", "iPad Air 3"},
    {"iPad15,7", "iPad (A16)"},
    {"iPad15,8", "iPad (A16)"},
    {"iPad13,18", "iPad (10th gen)"},
    {"iPad13,19", "iPad (10th gen)"},
    {"iPad12,1", "iPad (9th gen)"},
    {"iPad12,2", "iPad (9th gen)"},
    {"iPad11,6", "iPad (8th gen)"},
    {"iPad11,7", "iPad (8th gen)"},
    {"iPad7,11", "iPad (7th gen)"},
    {"iPad7,12", "iPad (7th gen)"},
}};

} // namespace

std::optional<std::string_view> modelName(std::string_view machineIdentifier) {
    const std::string trimmed = unicode::trimmingWhitespaceAndNewlines(machineIdentifier);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    for (const auto& [identifier, name] : models) {
        if (identifier == trimmed) {
            return name;
        }
    }
    return std::nullopt;
}

std::string currentModelIdentifier(std::string_view unameMachine,
                                   std::optional<std::string_view> simulatorModelIdentifier) {
    if ((unameMachine == "x86_64" || unameMachine == "arm64") && simulatorModelIdentifier &&
        !simulatorModelIdentifier->empty()) {
        return std::string(*simulatorModelIdentifier);
    }
    return std::string(unameMachine);
}

} // namespace slatewick::core::IPadModelCatalog
