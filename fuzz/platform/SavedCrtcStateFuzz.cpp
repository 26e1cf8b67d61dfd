// Arbitrary words as the root window property where a virtual display keeps the CRTC it
// changed (any client of the X server may write it): reading never fails, and what it reads
// is written back to the same words and read again the same.
#include "platform/display/virtual/x11/SavedCrtcState.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using slatewick::platform::display::SavedCrtcState;
    std::vector<std::uint32_t> words(size / 4);
    if (!words.empty()) {
        std::memcpy(words.data(), data, words.size() * 4);
    }
    // The version word is mostly right, so that the rest of the layout is reached.
    if (!words.empty() && (words[0] & 0xF0000000u) == 0) {
        words[0] = SavedCrtcState::version;
    }
    const auto state = SavedCrtcState::from(words);
    if (!state) {
        return 0;
    }
    if (state->outputs.size() > SavedCrtcState::maxOutputs) {
        std::abort();
    }
    const auto again = SavedCrtcState::from(state->words());
    if (!again || *again != *state) {
        std::abort();
    }
    return 0;
}
