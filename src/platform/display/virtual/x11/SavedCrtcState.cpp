/*
 * Turns a saved CRTC state into a flat run of 32-bit words and back, in one fixed order, so words
 * and from must change together, and version with them.
 */
#include "platform/display/virtual/x11/SavedCrtcState.hpp"

namespace slatewick::platform::display {

std::vector<std::uint32_t> SavedCrtcState::words() const {
    // Coordinates pass through 16 unsigned bits, so a negative one leaves the upper half zero: x =
    // -1 is stored as 65535 and read back as -1.
    std::vector<std::uint32_t> w = {version,
                                    crtc,
                                    mode,
                                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)),
                                    static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)),
                                    rotation,
                                    width,
                                    height,
                                    mmWidth,
                                    mmHeight,
                                    mainMonitor};
    w.insert(w.end(), outputs.begin(), outputs.end());
    return w;
}

std::optional<SavedCrtcState> SavedCrtcState::from(std::span<const std::uint32_t> w) {
    // With eleven fixed words and at most 64 outputs, 11 to 75 words pass. The size comes first
    // because w[0] needs a word.
    if (w.size() < fixedWords || w[0] != version || w.size() > fixedWords + maxOutputs) {
        return std::nullopt;
    }
    SavedCrtcState s;
    s.crtc = w[1];
    s.mode = w[2];
    s.x = static_cast<std::int16_t>(static_cast<std::uint16_t>(w[3]));
    s.y = static_cast<std::int16_t>(static_cast<std::uint16_t>(w[4]));
    s.rotation = static_cast<std::uint16_t>(w[5]);
    s.width = static_cast<std::uint16_t>(w[6]);
    s.height = static_cast<std::uint16_t>(w[7]);
    s.mmWidth = static_cast<std::uint16_t>(w[8]);
    s.mmHeight = static_cast<std::uint16_t>(w[9]);
    s.mainMonitor = w[10];
    s.outputs.assign(w.begin() + fixedWords, w.end());
    return s;
}

} // namespace slatewick::platform::display
