#pragma once

// How a mirrored display fills the iPad screen. On the wire it is a bool byte (fit 0, fill 1); its
// string raw values are its JSON form.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace slatewick::protocol {

enum class MirrorFitMode : std::uint8_t {
    fit,
    fill,
};

inline constexpr std::array<MirrorFitMode, 2> allMirrorFitModes = {MirrorFitMode::fit,
                                                                   MirrorFitMode::fill};

constexpr std::string_view rawValue(MirrorFitMode value) noexcept {
    switch (value) {
    case MirrorFitMode::fit:
        return "fit";
    case MirrorFitMode::fill:
        return "fill";
    }
    return {};
}

// Exact match only (case matters); no value for any other text.
constexpr std::optional<MirrorFitMode> mirrorFitModeFromRaw(std::string_view raw) noexcept {
    for (MirrorFitMode value : allMirrorFitModes) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace slatewick::protocol
