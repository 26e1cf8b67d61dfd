#include "platform/encode/PictureBuffer.hpp"

#include <algorithm>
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

std::shared_ptr<PictureBufferPool>
PictureBufferPool::create(std::int64_t width, std::int64_t height, PixelFormat format) {
    if (width < 1 || height < 1) {
        return nullptr;
    }
    return std::shared_ptr<PictureBufferPool>(new PictureBufferPool(width, height, format));
}

PictureBufferPool::PictureBufferPool(std::int64_t width, std::int64_t height, PixelFormat format)
    : width_(width), height_(height), format_(format) {}

std::shared_ptr<PictureBuffer> PictureBufferPool::acquire() {
    std::unique_ptr<PictureBuffer> buffer;
    {
        const std::lock_guard guard(mutex_);
        if (!idle_.empty()) {
            buffer = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!buffer) {
        buffer = std::make_unique<PictureBuffer>();
        buffer->width = width_;
        buffer->height = height_;
        buffer->format = format_;
        for (int i = 0; i < planeCount(format_); ++i) {
            buffer->planes[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(
                planeRowBytes(format_, i, width_) * planeRows(format_, i, height_)));
        }
    }
    return std::shared_ptr<PictureBuffer>(buffer.release(),
                                          [weakPool = weak_from_this()](PictureBuffer* released) {
                                              std::unique_ptr<PictureBuffer> owned(released);
                                              if (const auto pool = weakPool.lock()) {
                                                  pool->recycle(std::move(owned));
                                              }
                                          });
}

void PictureBufferPool::recycle(std::unique_ptr<PictureBuffer> buffer) {
    const std::lock_guard guard(mutex_);
    if (idle_.size() < maxIdle) {
        idle_.push_back(std::move(buffer));
    }
}

std::shared_ptr<PictureBuffer> PictureBufferPool::copy(const PictureView& source) {
    if (source.width != width_ || source.height != height_ || source.format != format_) {
        return nullptr;
    }
    for (int i = 0; i < planeCount(format_); ++i) {
        const auto& plane = source.planes[static_cast<std::size_t>(i)];
        if (plane.data == nullptr || plane.stride < planeRowBytes(format_, i, width_)) {
            return nullptr;
        }
    }
    auto target = acquire();
    target->fullRange = source.fullRange;
    for (int i = 0; i < planeCount(format_); ++i) {
        const auto& plane = source.planes[static_cast<std::size_t>(i)];
        const auto rowBytes = planeRowBytes(format_, i, width_);
        const auto rows = planeRows(format_, i, height_);
        auto* out = target->planes[static_cast<std::size_t>(i)].data();
        if (plane.stride == rowBytes) {
            std::memcpy(out, plane.data, static_cast<std::size_t>(rowBytes * rows));
            continue;
        }
        for (std::int64_t row = 0; row < rows; ++row) {
            std::memcpy(out + row * rowBytes, plane.data + row * plane.stride,
                        static_cast<std::size_t>(rowBytes));
        }
    }
    return target;
}

} // namespace slatewick::platform::encode
