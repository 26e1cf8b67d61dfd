#pragma once

#include "input/PencilBinding.hpp"
#include "input/PencilCatalog.hpp"
#include "input/PencilScenario.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace slatewick::input {

// The per-application pencil configuration: global squeeze and double-tap bindings and the
// scenarios that override them (the first matching scenario of a kind wins).
struct PencilShortcuts {
    std::int64_t version = 1;
    PencilBinding squeeze;
    PencilBinding doubleTap;
    std::vector<PencilScenario> scenarios;

    friend bool operator==(const PencilShortcuts&, const PencilShortcuts&) = default;

    nlohmann::json toJson() const;
    static PencilShortcuts fromJson(const protocol::json::JsonValue& value);
};

// Version 1, valid global bindings, unique scenario ids, valid scenarios, and every default of
// the catalogue present.
bool isValidShortcuts(const PencilShortcuts& shortcuts, const PencilCatalog& catalog);
bool isValidShortcuts(const PencilShortcuts& shortcuts);

// Appends, in catalogue order, every catalogue default whose id the document does not hold yet.
PencilShortcuts addingMissingDefaults(PencilShortcuts shortcuts, const PencilCatalog& catalog);
PencilShortcuts addingMissingDefaults(PencilShortcuts shortcuts);

} // namespace slatewick::input
