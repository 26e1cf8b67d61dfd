#pragma once

#include "platform/encode/CompressionSession.hpp"

#include <string>
#include <vector>

namespace slatewick::platform::encode {

// What the machine offers a codec library: encoder names it was built with, and whether a
// render node for hardware video is present.
struct EncoderAvailability {
    std::vector<std::string> encoders;
    bool hasRenderNode = false;
    // Software HEVC is far from real time at the iPad's size; only tests and benchmarks use it.
    bool allowSoftwareHEVC = false;
};

// The encoders to try for a codec, best first: VAAPI through a render node, then NVENC, then
// software (H.264 only unless software HEVC is allowed). Empty when none can serve the codec,
// which makes the caller fall back to the other codec.
std::vector<std::string> encoderCandidates(Codec codec, const EncoderAvailability& machine);

bool isVAAPIEncoder(const std::string& name);

} // namespace slatewick::platform::encode
