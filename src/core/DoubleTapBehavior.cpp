#include "core/DoubleTapBehavior.hpp"

#include "core/HashCombine.hpp"
#include "core/Overloaded.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

namespace {

constexpr std::string_view caseNames[] = {"singleKeyToggle", "dualKeySwap", "singleAction",
                                          "disabled"};

} // namespace

nlohmann::json DoubleTapKeySpec::toJson() const {
    return nlohmann::json{
        {"keyCode", keyCode}, {"modifiers", modifiers.toJson()}, {"displayLabel", displayLabel}};
}

DoubleTapKeySpec DoubleTapKeySpec::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    return DoubleTapKeySpec{object.required("keyCode").asInteger<std::uint16_t>(),
                            ModifierMask::fromJson(object.required("modifiers")),
                            object.required("displayLabel").asString()};
}

nlohmann::json DoubleTapBehavior::toJson() const {
    using protocol::json::taggedUnion;
    return std::visit(
        Overloaded{
            [](const SingleKeyToggle& b) {
                return taggedUnion("singleKeyToggle",
                                   {{"key", b.key.toJson()}, {"label", b.label}});
            },
            [](const DualKeySwap& b) {
                return taggedUnion("dualKeySwap", {{"primary", b.primary.toJson()},
                                                   {"secondary", b.secondary.toJson()},
                                                   {"primaryLabel", b.primaryLabel},
                                                   {"secondaryLabel", b.secondaryLabel}});
            },
            [](const SingleAction& b) {
                return taggedUnion("singleAction", {{"key", b.key.toJson()}, {"label", b.label}});
            },
            [](const Disabled&) { return taggedUnion("disabled"); },
        },
        value_);
}

DoubleTapBehavior DoubleTapBehavior::fromJson(const protocol::json::JsonValue& value) {
    const auto found = value.asTaggedUnion(caseNames);
    const auto& fields = found.fields;
    switch (found.index) {
    case 0:
        return singleKeyToggle(DoubleTapKeySpec::fromJson(fields.required("key")),
                               fields.required("label").asString());
    case 1:
        return dualKeySwap(DoubleTapKeySpec::fromJson(fields.required("primary")),
                           DoubleTapKeySpec::fromJson(fields.required("secondary")),
                           fields.required("primaryLabel").asString(),
                           fields.required("secondaryLabel").asString());
    case 2:
        return singleAction(DoubleTapKeySpec::fromJson(fields.required("key")),
                            fields.required("label").asString());
    default:
        return disabled();
    }
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::DoubleTapBehavior>::operator()(
    const slatewick::core::DoubleTapBehavior& behavior) const noexcept {
    using slatewick::core::hashCombine;
    using B = slatewick::core::DoubleTapBehavior;
    std::size_t seed = behavior.value().index();
    std::visit(slatewick::core::Overloaded{
                   [&](const B::SingleKeyToggle& b) {
                       hashCombine(seed, b.key);
                       hashCombine(seed, b.label);
                   },
                   [&](const B::DualKeySwap& b) {
                       hashCombine(seed, b.primary);
                       hashCombine(seed, b.secondary);
                       hashCombine(seed, b.primaryLabel);
                       hashCombine(seed, b.secondaryLabel);
                   },
                   [&](const B::SingleAction& b) {
                       hashCombine(seed, b.key);
                       hashCombine(seed, b.label);
                   },
                   [](const B::Disabled&) {},
               },
               behavior.value());
    return seed;
}

std::size_t std::hash<slatewick::core::DoubleTapKeySpec>::operator()(
    const slatewick::core::DoubleTapKeySpec& spec) const noexcept {
    std::size_t seed = spec.keyCode;
    slatewick::core::hashCombine(seed, spec.modifiers);
    slatewick::core::hashCombine(seed, spec.displayLabel);
    return seed;
}
