#pragma once

#include "pipeline/CapturedFrame.hpp"
#include "platform/encode/PictureBuffer.hpp"

namespace slatewick::pipeline {

// The encoder's view of a captured frame's pixels; valid while the frame is held. It names the
// frame's pooled buffer, so the encoder keeps that instead of a copy.
inline platform::encode::PictureView pictureOf(const CapturedFrame& frame) {
    platform::encode::PictureView view;
    const auto& image = frame.image;
    if (!image) {
        return view;
    }
    view.width = image.width();
    view.height = image.height();
    view.format = image.format() == platform::PixelFormat::nv12
                      ? platform::encode::PixelFormat::nv12
                      : platform::encode::PixelFormat::i420;
    view.fullRange = image.colorRange() == platform::ColorRange::full;
    view.pooled = &image;
    for (int i = 0; i < image.planeCount(); ++i) {
        view.planes[static_cast<std::size_t>(i)] = {image.plane(i), image.stride(i)};
    }
    return view;
}

} // namespace slatewick::pipeline
