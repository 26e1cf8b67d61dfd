#pragma once

#include "core/FingerHoldAction.hpp"
#include "core/MagicGestureBinding.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>

namespace slatewick::core {

// The finger gestures of the iPad side. No defaults of its own: the workspace document's
// default gives them.
struct MagicGestureConfig {
    MagicGestureBinding twoFingerTap;
    MagicGestureBinding threeFingerTap;
    bool twoFingerPanZoomEnabled;
    FingerHoldAction oneFingerHoldPencil;
    FingerHoldAction twoFingerHoldPencil;

    bool operator==(const MagicGestureConfig&) const = default;

    nlohmann::json toJson() const;
    // All five keys are required.
    static MagicGestureConfig fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::core
