#pragma once

// Orientation of the extended screen; kept in the display preferences, carried by no message. The
// case named "auto" is spelt auto_ here because auto is a keyword.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace slatewick::protocol {

enum class ExtendOrientation : std::uint8_t {
    auto_,
    landscape,
    portrait,
};

inline constexpr std::array<ExtendOrientation, 3> allExtendOrientations = {
    ExtendOrientation::auto_, ExtendOrientation::landscape, ExtendOrientation::portrait};

constexpr std::string_view rawValue(ExtendOrientation value) noexcept {
    switch (value) {
    case ExtendOrientation::auto_:
        return "auto";
    case ExtendOrientation::landscape:
        return "landscape";
    case ExtendOrientation::portrait:
        return "portrait";
    }
    return {};
}

// Exact match only (case matters); no value for any other text.
constexpr std::optional<ExtendOrientation> extendOrientationFromRaw(std::string_view raw) noexcept {
    for (ExtendOrientation value : allExtendOrientations) {
        if (rawValue(value) == raw) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace slatewick::protocol
