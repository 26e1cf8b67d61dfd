#pragma once

#include "protocol/QualityMode.hpp"

#include <cstdint>

namespace slatewick::pipeline {

// Encoder settings of one quality mode.
struct QualityPresetConfig {
    std::int64_t bitrateMbps = 0;
    std::int64_t fps = 0;
    // Re-encode the last frame after a pause in capture.
    bool idleRefreshEnabled = false;
    std::int64_t idleRefreshDelayMs = 0;

    friend bool operator==(const QualityPresetConfig&, const QualityPresetConfig&) = default;
};

constexpr QualityPresetConfig qualityPreset(protocol::QualityMode mode) {
    switch (mode) {
    case protocol::QualityMode::lowLatency:
        return {25, 60, false, 0};
    case protocol::QualityMode::balanced:
        return {42, 60, true, 250};
    case protocol::QualityMode::highDetail:
        return {65, 60, true, 250};
    }
    return {42, 60, true, 250};
}

} // namespace slatewick::pipeline
