#pragma once

// Encoder trade-off between latency and picture detail. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class QualityMode : std::uint8_t {
    lowLatency = 0,
    balanced = 1,
    highDetail = 2,
};

constexpr std::uint8_t rawValue(QualityMode value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<QualityMode> qualityModeFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return QualityMode::lowLatency;
    case 1:
        return QualityMode::balanced;
    case 2:
        return QualityMode::highDetail;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
