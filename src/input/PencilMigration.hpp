#pragma once

#include "core/DoubleTapBehavior.hpp"
#include "core/DoubleTapScenarioRule.hpp"
#include "core/PencilProAction.hpp"
#include "core/WorkspaceConfig.hpp"
#include "input/PencilBinding.hpp"
#include "input/PencilCatalog.hpp"
#include "input/PencilShortcuts.hpp"

#include <span>

namespace slatewick::input {

// The binding an older pencil action stands for; labels are dropped.
PencilBinding bindingFromProAction(const core::PencilProAction& action);
// The binding an older double-tap behaviour stands for; labels are dropped.
PencilBinding bindingFromBehavior(const core::DoubleTapBehavior& behavior);

// A complete version-1 configuration built from the older settings: global bindings from the
// document's pencil actions, the catalogue's defaults as scenarios, and the legacy rules merged
// in (a rule replaces the default with its id, other rules go before the defaults). Never fails.
PencilShortcuts migratedPencilShortcuts(const core::WorkspaceConfig& config,
                                        std::span<const core::DoubleTapScenarioRule> rules,
                                        const PencilCatalog& catalog);
PencilShortcuts migratedPencilShortcuts(const core::WorkspaceConfig& config,
                                        std::span<const core::DoubleTapScenarioRule> rules);

} // namespace slatewick::input
