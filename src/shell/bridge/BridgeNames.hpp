/*
 * Turns four settings enums into string literals, so the returned views stay valid for the whole
 * run. A value without a name of its own gets the function's fallback name rather than an error.
 */
#pragma once

#include "protocol/ColorProfile.hpp"
#include "protocol/DisplayMode.hpp"
#include "protocol/LinePreviewColorPreset.hpp"
#include "protocol/QualityMode.hpp"

#include <string_view>

// The names the page and the diagnostics text use for the settings' cases.
namespace slatewick::shell::names {

constexpr std::string_view displayMode(protocol::DisplayMode mode) {
    return mode == protocol::DisplayMode::extend ? "extend" : "mirror";
}

constexpr std::string_view qualityMode(protocol::QualityMode mode) {
    // There is no default label, so compilers that warn about unhandled enum cases can point out a
    // newly added mode.
    switch (mode) {
    case protocol::QualityMode::lowLatency:
        return "lowLatency";
    case protocol::QualityMode::highDetail:
        return "highDetail";
    case protocol::QualityMode::balanced:
        break;
    }
    return "balanced";
}

constexpr std::string_view colorProfile(protocol::ColorProfile profile) {
    // Whatever is not displayP3 is named sRGB; a further profile needs its own test here.
    return profile == protocol::ColorProfile::displayP3 ? "displayP3" : "sRGB";
}

constexpr std::string_view linePreviewColor(protocol::LinePreviewColorPreset color) {
    switch (color) {
    case protocol::LinePreviewColorPreset::cyan:
        return "cyan";
    case protocol::LinePreviewColorPreset::coral:
        return "coral";
    case protocol::LinePreviewColorPreset::indigo:
        return "indigo";
    case protocol::LinePreviewColorPreset::subtleGraphite:
        break;
    }
    // Standing after the switch, this return also covers a value that matches no case.
    return "subtleGraphite";
}

} // namespace slatewick::shell::names
