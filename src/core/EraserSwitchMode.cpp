#include "core/EraserSwitchMode.hpp"

#include "core/HashCombine.hpp"
#include "core/Overloaded.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

nlohmann::json EraserSwitchMode::toJson() const {
    using protocol::json::taggedUnion;
    return std::visit(
        Overloaded{
            [](const SingleKeyToggle& mode) {
                return taggedUnion("singleKeyToggle", {{"keyCode", mode.keyCode},
                                                       {"modifiers", mode.modifiers.toJson()}});
            },
            [](const DualKeySwap& mode) {
                return taggedUnion("dualKeySwap",
                                   {{"brushKeyCode", mode.brushKeyCode},
                                    {"brushModifiers", mode.brushModifiers.toJson()},
                                    {"eraserKeyCode", mode.eraserKeyCode},
                                    {"eraserModifiers", mode.eraserModifiers.toJson()}});
            },
        },
        value_);
}

EraserSwitchMode EraserSwitchMode::fromJson(const protocol::json::JsonValue& value) {
    const auto found = value.asTaggedUnion({"singleKeyToggle", "dualKeySwap"});
    const auto& fields = found.fields;
    if (found.index == 0) {
        return SingleKeyToggle{fields.required("keyCode").asInteger<std::uint16_t>(),
                               ModifierMask::fromJson(fields.required("modifiers"))};
    }
    return DualKeySwap{fields.required("brushKeyCode").asInteger<std::uint16_t>(),
                       ModifierMask::fromJson(fields.required("brushModifiers")),
                       fields.required("eraserKeyCode").asInteger<std::uint16_t>(),
                       ModifierMask::fromJson(fields.required("eraserModifiers"))};
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::EraserSwitchMode>::operator()(
    const slatewick::core::EraserSwitchMode& mode) const noexcept {
    using slatewick::core::hashCombine;
    using Mode = slatewick::core::EraserSwitchMode;
    std::size_t seed = mode.value().index();
    if (const auto* single = std::get_if<Mode::SingleKeyToggle>(&mode.value())) {
        hashCombine(seed, single->keyCode);
        hashCombine(seed, single->modifiers);
    } else if (const auto* dual = std::get_if<Mode::DualKeySwap>(&mode.value())) {
        hashCombine(seed, dual->brushKeyCode);
        hashCombine(seed, dual->brushModifiers);
        hashCombine(seed, dual->eraserKeyCode);
        hashCombine(seed, dual->eraserModifiers);
    }
    return seed;
}
