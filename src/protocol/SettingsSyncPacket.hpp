#pragma once

// Session settings shared by both sides. mirrorFitMode travels only when present. Fields are in
// wire order.

#include "protocol/ColorProfile.hpp"
#include "protocol/DisplayMode.hpp"
#include "protocol/LinePreviewColorPreset.hpp"
#include "protocol/MirrorFitMode.hpp"
#include "protocol/QualityMode.hpp"

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

struct SettingsSyncPacket {
    DisplayMode displayMode = DisplayMode::mirror;
    QualityMode qualityMode = QualityMode::lowLatency;
    ColorProfile colorProfile = ColorProfile::sRGB;
    bool linePreviewEnabled = false;
    LinePreviewColorPreset linePreviewColor = LinePreviewColorPreset::subtleGraphite;
    float linePreviewWidthPt = 0;
    std::uint16_t linePreviewFadeMs = 0;
    bool hideCursorWhileDrawing = false;
    std::optional<MirrorFitMode> mirrorFitMode;

    friend bool operator==(const SettingsSyncPacket&, const SettingsSyncPacket&) = default;
};

} // namespace slatewick::protocol
