#include "platform/encode/PictureBuffer.hpp"

#include <cstring>

namespace slatewick::platform::encode {

int planeCount(PixelFormat format) {
    switch (format) {
    case PixelFormat::nv12:
        return 2;
    case PixelFormat::i420:
        return 3;
    case PixelFormat::bgra:
        return 1;
    }
    return 1;
}

std::int64_t planeRowBytes(PixelFormat format, int index, std::int64_t width) {
    const std::int64_t chromaWidth = (width + 1) / 2;
    switch (format) {
    case PixelFormat::nv12:
        return index == 0 ? width : chromaWidth * 2;
    case PixelFormat::i420:
        return index == 0 ? width : chromaWidth;
    case PixelFormat::bgra:
        return width * 4;
    }
    return 0;
}

std::int64_t planeRows(PixelFormat format, int index, std::int64_t height) {
    if (format == PixelFormat::bgra || index == 0) {
        return height;
    }
    return (height + 1) / 2;
}

PictureView PictureBuffer::view() const {
    PictureView result{width, height, format, {}, fullRange};
    for (int i = 0; i < planeCount(format); ++i) {
        result.planes[static_cast<std::size_t>(i)] = {planes[static_cast<std::size_t>(i)].data(),
                                                      stride(i)};
    }
    return result;
}

platform::PixelBuffer retainPicture(const PictureView& view, platform::PixelBufferPool& pool) {
    if (view.format == PixelFormat::bgra || view.width < 1 || view.height < 1) {
        return {};
    }
    const auto format = view.format == PixelFormat::nv12 ? platform::PixelFormat::nv12
                                                         : platform::PixelFormat::i420;
    const int planes = planeCount(view.format);
    if (view.pooled != nullptr && view.pooled->width() == view.width &&
        view.pooled->height() == view.height && view.pooled->format() == format &&
        view.pooled->plane(0) == view.planes[0].data) {
        return *view.pooled;
    }
    for (int i = 0; i < planes; ++i) {
        const auto& plane = view.planes[static_cast<std::size_t>(i)];
        if (plane.data == nullptr || plane.stride < planeRowBytes(view.format, i, view.width)) {
            return {};
        }
    }
    platform::PixelBuffer copy = pool.acquire(view.width, view.height, format);
    if (!copy) {
        return copy;
    }
    copy.setColorRange(view.fullRange ? platform::ColorRange::full : platform::ColorRange::video);
    for (int i = 0; i < planes; ++i) {
        const auto& plane = view.planes[static_cast<std::size_t>(i)];
        const auto rowBytes = static_cast<std::size_t>(planeRowBytes(view.format, i, view.width));
        std::uint8_t* out = copy.plane(i);
        for (std::int64_t row = 0; row < planeRows(view.format, i, view.height); ++row) {
            std::memcpy(out + row * copy.stride(i), plane.data + row * plane.stride, rowBytes);
        }
    }
    return copy;
}

} // namespace slatewick::platform::encode
