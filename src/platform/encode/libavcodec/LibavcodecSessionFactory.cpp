#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"

#include "platform/encode/libavcodec/LibavcodecCompressionSession.hpp"
#include "platform/encode/libavcodec/LibavcodecLog.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace slatewick::platform::encode {

namespace {

constexpr const char* knownEncoders[] = {"hevc_vaapi", "h264_vaapi", "hevc_nvenc",
                                         "h264_nvenc", "libx265",    "libx264"};

std::string firstRenderNode() {
    std::error_code error;
    std::vector<std::string> nodes;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with("renderD")) {
            nodes.push_back(entry.path().string());
        }
    }
    std::ranges::sort(nodes);
    return nodes.empty() ? std::string() : nodes.front();
}

std::string errorText(std::int32_t status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

} // namespace

EncoderAvailability LibavcodecSessionFactory::probeMachine() {
    EncoderAvailability machine;
    for (const char* name : knownEncoders) {
        if (avcodec_find_encoder_by_name(name) != nullptr) {
            machine.encoders.emplace_back(name);
        }
    }
    machine.hasRenderNode = !firstRenderNode().empty();
    return machine;
}

LibavcodecSessionFactory::LibavcodecSessionFactory(EncoderAvailability machine)
    : machine_(std::move(machine)), renderNode_(firstRenderNode()) {
    routeLibavcodecLog();
}

CompressionSessionFactory::Opened LibavcodecSessionFactory::open(const SessionConfig& config) {
    Opened result;
    result.status = AVERROR_ENCODER_NOT_FOUND;
    for (const auto& name : encoderCandidates(config.codec, machine_)) {
        std::int32_t status = 0;
        auto session = LibavcodecCompressionSession::open(name, config, renderNode_, status);
        if (session) {
            logger_.notice("Video encoder {} for {}x{} at {} bit/s, {} threads", name, config.width,
                           config.height, config.bitsPerSecond, config.threads);
            result.session = std::move(session);
            result.status = 0;
            return result;
        }
        logger_.info("Video encoder {} unavailable: {} ({})", name, errorText(status), status);
        result.status = status;
    }
    return result;
}

std::shared_ptr<CompressionSessionFactory> makeCompressionSessionFactory() {
    return std::make_shared<LibavcodecSessionFactory>();
}

} // namespace slatewick::platform::encode
