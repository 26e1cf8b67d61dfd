#pragma once

#include "input/PencilScenario.hpp"
#include "platform/Log.hpp"
#include "protocol/json/JsonValue.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

namespace slatewick::input {

// The built-in pencil scenarios shipped as DesktopUI/pencil-scenarios.json: the defaults every
// document must contain, and templates that are only passed on to the web page.
struct PencilCatalog {
    std::vector<PencilScenario> defaults;
    std::vector<PencilScenario> templates;

    friend bool operator==(const PencilCatalog&, const PencilCatalog&) = default;

    nlohmann::json toJson() const;
    static PencilCatalog fromJson(const protocol::json::JsonValue& value);

    // A file that is missing, unreadable or does not decode gives an empty catalogue and one
    // log line; never throws.
    static PencilCatalog loadFile(const std::filesystem::path& file, const platform::Log& log);
};

// The catalogue from the application's resource folder, read at the first call of the process
// and kept for the rest of the run.
const PencilCatalog& loadPencilCatalog();

} // namespace slatewick::input
