#include "core/ModifierMask.hpp"

namespace slatewick::core {

std::string ModifierMask::symbolString() const {
    std::string symbols;
    if (contains(control())) {
        symbols += "\u2303";
    }
    if (contains(option())) {
        symbols += "\u2325";
    }
    if (contains(shift())) {
        symbols += "\u21E7";
    }
    if (contains(command())) {
        symbols += "\u2318";
    }
    if (contains(space())) {
        symbols += "\u2423";
    }
    return symbols;
}

nlohmann::json ModifierMask::toJson() const {
    return nlohmann::json(raw_);
}

ModifierMask ModifierMask::fromJson(const protocol::json::JsonValue& value) {
    return ModifierMask(value.asInteger<std::uint32_t>());
}

} // namespace slatewick::core
