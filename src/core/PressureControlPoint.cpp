#include "core/PressureControlPoint.hpp"

#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

nlohmann::json PressureControlPoint::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    object["x"] = protocol::json::doubleNumber(x_);
    object["y"] = protocol::json::doubleNumber(y_);
    return object;
}

PressureControlPoint PressureControlPoint::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    const double x = object.required("x").asDouble();
    const double y = object.required("y").asDouble();
    return {x, y};
}

nlohmann::json toJson(std::span<const PressureControlPoint> points) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& point : points) {
        array.push_back(point.toJson());
    }
    return array;
}

std::vector<PressureControlPoint>
pressureControlPointsFromJson(const protocol::json::JsonValue& value) {
    return value.asArrayOf([](const protocol::json::JsonValue& element) {
        return PressureControlPoint::fromJson(element);
    });
}

} // namespace slatewick::core
