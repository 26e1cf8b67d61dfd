#include "platform/encode/EncoderSelection.hpp"

#include <algorithm>

namespace slatewick::platform::encode {

std::vector<std::string> encoderCandidates(Codec codec, const EncoderAvailability& machine) {
    const bool hevc = codec == Codec::hevc;
    std::vector<std::string> wanted;
    if (machine.hasRenderNode) {
        wanted.emplace_back(hevc ? "hevc_vaapi" : "h264_vaapi");
    }
    wanted.emplace_back(hevc ? "hevc_nvenc" : "h264_nvenc");
    if (!hevc) {
        wanted.emplace_back("libx264");
    } else if (machine.allowSoftwareHEVC) {
        wanted.emplace_back("libx265");
    }
    std::vector<std::string> result;
    for (auto& name : wanted) {
        if (std::ranges::find(machine.encoders, name) != machine.encoders.end()) {
            result.push_back(std::move(name));
        }
    }
    return result;
}

bool isVAAPIEncoder(const std::string& name) {
    return name.ends_with("_vaapi");
}

} // namespace slatewick::platform::encode
