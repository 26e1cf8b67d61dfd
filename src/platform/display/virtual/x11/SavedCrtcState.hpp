#pragma once

#include <xcb/randr.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace slatewick::platform::display {

// One CRTC as it was before a virtual display changed it, and the screen's size then: enough to
// put both back, also from another process. Kept as 32-bit words in a root window property,
// which any client of the X server may write, so reading it trusts nothing.
struct SavedCrtcState {
    xcb_randr_crtc_t crtc = 0;
    xcb_randr_mode_t mode = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t rotation = XCB_RANDR_ROTATION_ROTATE_0;
    std::uint16_t width = 0, height = 0, mmWidth = 0, mmHeight = 0;
    xcb_atom_t mainMonitor = 0;
    std::vector<xcb_randr_output_t> outputs;

    static constexpr std::uint32_t version = 1;
    static constexpr std::size_t fixedWords = 11;
    static constexpr std::size_t maxOutputs = 64;

    std::vector<std::uint32_t> words() const;
    // Nothing for a property of another layout: it may be anyone's.
    static std::optional<SavedCrtcState> from(std::span<const std::uint32_t> words);

    friend bool operator==(const SavedCrtcState&, const SavedCrtcState&) = default;
};

} // namespace slatewick::platform::display
