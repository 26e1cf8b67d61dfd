#include "input/PencilCatalog.hpp"

#include "input/ResourceFolder.hpp"
#include "protocol/json/JsonLimits.hpp"
#include "protocol/json/JsonParser.hpp"

#include <exception>
#include <fstream>
#include <iterator>
#include <string>

namespace slatewick::input {

namespace {

using protocol::json::JsonValue;

std::vector<PencilScenario> decodeScenarios(const JsonValue& value) {
    return value.asArrayOf(
        [](const JsonValue& element) { return PencilScenario::fromJson(element); });
}

nlohmann::json encodeScenarios(const std::vector<PencilScenario>& scenarios) {
    auto array = nlohmann::json::array();
    for (const auto& scenario : scenarios) {
        array.push_back(scenario.toJson());
    }
    return array;
}

} // namespace

nlohmann::json PencilCatalog::toJson() const {
    return {{"defaults", encodeScenarios(defaults)}, {"templates", encodeScenarios(templates)}};
}

PencilCatalog PencilCatalog::fromJson(const JsonValue& value) {
    const auto object = value.asObject();
    return {decodeScenarios(object.required("defaults")),
            decodeScenarios(object.required("templates"))};
}

PencilCatalog PencilCatalog::loadFile(const std::filesystem::path& file, const platform::Log& log) {
    try {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            log.error("Pencil scenario catalogue {} cannot be opened; using an empty catalogue",
                      file.string());
            return {};
        }
        // One byte past the parser's bound is enough for it to reject an oversized file.
        const protocol::json::JsonLimits limits;
        std::string text;
        text.resize(limits.maxBytes + 1);
        stream.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(stream.gcount()));
        if (stream.bad()) {
            log.error("Pencil scenario catalogue {} cannot be read; using an empty catalogue",
                      file.string());
            return {};
        }
        const auto document = protocol::json::parseJson(text, limits);
        return fromJson(JsonValue(document));
    } catch (const std::exception& error) {
        log.error("Pencil scenario catalogue {} is not usable ({}); using an empty catalogue",
                  file.string(), error.what());
    } catch (...) {
        log.error("Pencil scenario catalogue {} is not usable; using an empty catalogue",
                  file.string());
    }
    return {};
}

const PencilCatalog& loadPencilCatalog() {
    static const PencilCatalog catalog = [] {
        const platform::Log log{"com.tallowfen.slatewicknova.mac", "PencilShortcuts"};
        const auto folder = ResourceFolder::desktopUI();
        if (!folder) {
            log.error("No resource folder found; using an empty pencil scenario catalogue");
            return PencilCatalog{};
        }
        return PencilCatalog::loadFile(*folder / "pencil-scenarios.json", log);
    }();
    return catalog;
}

} // namespace slatewick::input
