#include "core/QuickKeyAction.hpp"

#include "core/MacVirtualKeyCode.hpp"

namespace slatewick::core {

std::string QuickKeyAction::shortcutText() const {
    return modifiers.symbolString() + keyLabel(keyCode);
}

nlohmann::json QuickKeyAction::toJson() const {
    return nlohmann::json{{"id", id},
                          {"label", label},
                          {"symbolName", symbolName},
                          {"keyCode", keyCode},
                          {"modifiers", modifiers.toJson()}};
}

QuickKeyAction QuickKeyAction::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    return QuickKeyAction{
        object.required("id").asString(),
        object.required("label").asString(),
        object.required("symbolName").asString(),
        object.required("keyCode").asInteger<std::uint16_t>(),
        ModifierMask::fromJson(object.required("modifiers")),
    };
}

} // namespace slatewick::core
