#include "core/MagicGestureConfig.hpp"

namespace slatewick::core {

nlohmann::json MagicGestureConfig::toJson() const {
    return nlohmann::json{{"twoFingerTap", twoFingerTap.toJson()},
                          {"threeFingerTap", threeFingerTap.toJson()},
                          {"twoFingerPanZoomEnabled", twoFingerPanZoomEnabled},
                          {"oneFingerHoldPencil", oneFingerHoldPencil.toJson()},
                          {"twoFingerHoldPencil", twoFingerHoldPencil.toJson()}};
}

MagicGestureConfig MagicGestureConfig::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    return MagicGestureConfig{
        MagicGestureBinding::fromJson(object.required("twoFingerTap")),
        MagicGestureBinding::fromJson(object.required("threeFingerTap")),
        object.required("twoFingerPanZoomEnabled").asBool(),
        FingerHoldAction::fromJson(object.required("oneFingerHoldPencil")),
        FingerHoldAction::fromJson(object.required("twoFingerHoldPencil")),
    };
}

} // namespace slatewick::core
