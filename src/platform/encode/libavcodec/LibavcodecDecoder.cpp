/*
 * Turns separate NAL units back into pictures by joining them into one Annex B packet, decoding it
 * and converting the result to I420. Each decode call sends at most one packet and takes at most
 * one picture. The packet buffer, frame and scaler are reused between calls without a lock, so
 * calls on one decoder must not overlap.
 */
#include "platform/encode/libavcodec/LibavcodecDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <stdexcept>

namespace slatewick::platform::encode {

// Owns the decoder's libavcodec and swscale objects; null members are fine to free, so a
// constructor that throws halfway leaks nothing.
struct LibavcodecDecoder::Contexts {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

    ~Contexts() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

LibavcodecDecoder::LibavcodecDecoder(Codec codec) : av_(std::make_unique<Contexts>()) {
    const AVCodec* decoder =
        avcodec_find_decoder(codec == Codec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    if (decoder == nullptr) {
        throw std::runtime_error("no video decoder for the codec");
    }
    av_->codec = avcodec_alloc_context3(decoder);
    av_->frame = av_frame_alloc();
    av_->packet = av_packet_alloc();
    if (av_->codec == nullptr || av_->frame == nullptr || av_->packet == nullptr) {
        throw std::runtime_error("video decoder allocation failed");
    }
    // Frame threading would hold pictures back by several packets, while decode looks for the
    // picture right after its packet is sent.
    av_->codec->thread_count = 1;
    av_->codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(av_->codec, decoder, nullptr) < 0) {
        throw std::runtime_error("video decoder could not be opened");
    }
}

// Defined here because Contexts is complete only in this file, and unique_ptr needs that to delete
// it.
LibavcodecDecoder::~LibavcodecDecoder() = default;

std::optional<PictureBuffer> LibavcodecDecoder::decode(const NalUnits& parameterSets,
                                                       const NalUnits& units) {
    // Keeps its capacity, so later packets of similar size need no allocation.
    annexB_.clear();
    const auto append = [&](std::span<const std::uint8_t> nal) {
        static constexpr std::uint8_t startCode[] = {0, 0, 0, 1};
        // Each unit gets a four-byte start code: a 10-byte parameter set and a 100-byte unit make
        // 14 + 104 = 118 bytes.
        annexB_.insert(annexB_.end(), std::begin(startCode), std::end(startCode));
        annexB_.insert(annexB_.end(), nal.begin(), nal.end());
    };
    for (const auto nal : parameterSets) {
        append(nal);
    }
    for (const auto nal : units) {
        append(nal);
    }
    // An empty packet would tell libavcodec that the stream has ended, and it would refuse later
    // packets.
    if (annexB_.empty()) {
        return std::nullopt;
    }
    // The decoder reads a little past the end of its input.
    annexB_.resize(annexB_.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    av_->packet->data = annexB_.data();
    // The padding is not part of the stream: for 118 bytes of units the size is 118, though the
    // buffer is longer.
    av_->packet->size = static_cast<int>(annexB_.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    const int sent = avcodec_send_packet(av_->codec, av_->packet);
    // The packet only borrowed annexB_, which the next call rewrites, so no pointer to it is kept.
    av_->packet->data = nullptr;
    av_->packet->size = 0;
    if (sent < 0) {
        return std::nullopt;
    }
    if (avcodec_receive_frame(av_->codec, av_->frame) < 0) {
        return std::nullopt;
    }
    AVFrame* f = av_->frame;
    // Stored as soon as a picture is received; calls that yield none leave the earlier description
    // in place.
    color_ = {static_cast<int>(f->color_primaries), static_cast<int>(f->color_trc),
              static_cast<int>(f->colorspace), f->color_range == AVCOL_RANGE_JPEG};
    PictureBuffer picture;
    picture.width = f->width;
    picture.height = f->height;
    picture.format = PixelFormat::i420;
    picture.colorPrimaries = color_.primaries;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < 3; ++i) {
        auto& plane = picture.planes[static_cast<std::size_t>(i)];
        plane.resize(static_cast<std::size_t>(planeRowBytes(PixelFormat::i420, i, f->width) *
                                              planeRows(PixelFormat::i420, i, f->height)));
        planes[i] = plane.data();
        strides[i] = static_cast<int>(picture.stride(i));
    }
    // Reuses the scaler while size and format stay the same and replaces it when the stream
    // changes either.
    av_->scaler = sws_getCachedContext(av_->scaler, f->width, f->height,
                                       static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                       AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (av_->scaler == nullptr) {
        av_frame_unref(f);
        return std::nullopt;
    }
    sws_scale(av_->scaler, f->data, f->linesize, 0, f->height, planes, strides);
    // The planes have been copied out by now, so the decoder can have its frame back.
    av_frame_unref(f);
    return picture;
}

} // namespace slatewick::platform::encode
