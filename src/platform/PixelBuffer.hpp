#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace slatewick::platform {

// Planar 8-bit YCbCr with BT.709 coefficients. nv12: a Y plane and one plane of interleaved
// Cb/Cr at half width and height; i420: Y, Cb and Cr planes.
enum class PixelFormat : std::uint8_t { nv12, i420 };

// The span of the samples: full uses 0-255, video the 16-235 (luma) and 16-240 (chroma) that
// streams are tagged with, so such a picture goes to the encoder unchanged.
enum class ColorRange : std::uint8_t { full, video };

// A handle to one picture in a PixelBufferPool. Copies share the same pixels; while any copy
// lives the pool does not hand the buffer out again, and the pixels outlive the pool. Copying
// and destroying handles never allocates. An empty handle (default) holds no picture.
// Writing is for the producer that acquired it, before it hands copies to others.
class PixelBuffer {
public:
    PixelBuffer() = default;
    PixelBuffer(const PixelBuffer& other);
    PixelBuffer(PixelBuffer&& other) noexcept = default;
    PixelBuffer& operator=(const PixelBuffer& other);
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    ~PixelBuffer();

    explicit operator bool() const { return storage_ != nullptr; }

    std::int64_t width() const;
    std::int64_t height() const;
    PixelFormat format() const;
    int planeCount() const;
    // Bytes per row of a plane; rows start 64-byte aligned.
    std::int64_t stride(int plane) const;
    // Rows of a plane: the height for Y, half of it (rounded up) for the chroma planes.
    std::int64_t planeHeight(int plane) const;
    std::uint8_t* plane(int plane);
    const std::uint8_t* plane(int plane) const;
    // Full for a freshly acquired buffer; the producer sets what it wrote.
    ColorRange colorRange() const;
    void setColorRange(ColorRange range);

    static int planeCount(PixelFormat format) { return format == PixelFormat::nv12 ? 2 : 3; }

private:
    friend class PixelBufferPool;
    struct Storage;
    explicit PixelBuffer(std::shared_ptr<Storage> storage);
    void release() noexcept;

    std::shared_ptr<Storage> storage_;
};

// Buffers of one size and format, recycled once every handle to them is gone. A change of size
// or format drops the free buffers of the old one. Safe from any thread.
class PixelBufferPool {
public:
    explicit PixelBufferPool(std::size_t maxBuffers = 6);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // A buffer nobody else holds, or an empty handle when all maxBuffers are still held.
    // Allocates only when the pool has to grow or the size or format changed.
    PixelBuffer acquire(std::int64_t width, std::int64_t height, PixelFormat format);

private:
    std::mutex mutex_;
    std::size_t maxBuffers_;
    std::vector<std::shared_ptr<PixelBuffer::Storage>> buffers_;
};

} // namespace slatewick::platform
