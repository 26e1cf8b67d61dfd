#include "platform/PixelBuffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace slatewick::platform {

namespace {

constexpr std::int64_t rowAlignment = 64;

std::int64_t alignedRow(std::int64_t bytes) {
    return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment;
}

struct AlignedFree {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

} // namespace

struct PixelBuffer::Storage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    PixelFormat format = PixelFormat::nv12;
    ColorRange range = ColorRange::full;
    std::array<std::int64_t, 3> strides{};
    std::array<std::int64_t, 3> rows{};
    std::array<std::size_t, 3> offsets{};
    std::unique_ptr<std::uint8_t, AlignedFree> bytes;
    // Live handles; 0 means the pool may hand it out again.
    std::atomic<int> leases{0};

    Storage(std::int64_t w, std::int64_t h, PixelFormat f) : width(w), height(h), format(f) {
        const std::int64_t chromaW = (w + 1) / 2;
        const std::int64_t chromaH = (h + 1) / 2;
        strides = {alignedRow(w), 0, 0};
        rows = {h, chromaH, 0};
        if (f == PixelFormat::nv12) {
            strides[1] = alignedRow(chromaW * 2);
        } else {
            strides[1] = strides[2] = alignedRow(chromaW);
            rows[2] = chromaH;
        }
        std::size_t total = 0;
        for (int i = 0; i < 3; ++i) {
            offsets[static_cast<std::size_t>(i)] = total;
            total += static_cast<std::size_t>(strides[static_cast<std::size_t>(i)] *
                                              rows[static_cast<std::size_t>(i)]);
        }
        // Room past the end: SIMD converters may read a little beyond the last row.
        total += rowAlignment;
        void* p = std::aligned_alloc(rowAlignment, alignedRow(static_cast<std::int64_t>(total)));
        if (p == nullptr) {
            throw std::bad_alloc();
        }
        bytes.reset(static_cast<std::uint8_t*>(p));
    }
};

PixelBuffer::PixelBuffer(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}

PixelBuffer::PixelBuffer(const PixelBuffer& other) : storage_(other.storage_) {
    if (storage_) {
        storage_->leases.fetch_add(1, std::memory_order_relaxed);
    }
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
    if (this != &other) {
        PixelBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        release();
        storage_ = std::move(other.storage_);
    }
    return *this;
}

PixelBuffer::~PixelBuffer() {
    release();
}

void PixelBuffer::release() noexcept {
    if (storage_) {
        // Release: the pool's acquire load sees every write and read made through this handle.
        storage_->leases.fetch_sub(1, std::memory_order_release);
        storage_.reset();
    }
}

std::int64_t PixelBuffer::width() const {
    return storage_ ? storage_->width : 0;
}
std::int64_t PixelBuffer::height() const {
    return storage_ ? storage_->height : 0;
}
PixelFormat PixelBuffer::format() const {
    return storage_ ? storage_->format : PixelFormat::nv12;
}
int PixelBuffer::planeCount() const {
    return storage_ ? planeCount(storage_->format) : 0;
}

std::int64_t PixelBuffer::stride(int plane) const {
    return storage_ && plane >= 0 && plane < planeCount()
               ? storage_->strides[static_cast<std::size_t>(plane)]
               : 0;
}

std::int64_t PixelBuffer::planeHeight(int plane) const {
    return storage_ && plane >= 0 && plane < planeCount()
               ? storage_->rows[static_cast<std::size_t>(plane)]
               : 0;
}

std::uint8_t* PixelBuffer::plane(int plane) {
    return storage_ && plane >= 0 && plane < planeCount()
               ? storage_->bytes.get() + storage_->offsets[static_cast<std::size_t>(plane)]
               : nullptr;
}

const std::uint8_t* PixelBuffer::plane(int plane) const {
    return const_cast<PixelBuffer*>(this)->plane(plane);
}

ColorRange PixelBuffer::colorRange() const {
    return storage_ ? storage_->range : ColorRange::full;
}

void PixelBuffer::setColorRange(ColorRange range) {
    if (storage_) {
        storage_->range = range;
    }
}

PixelBufferPool::PixelBufferPool(std::size_t maxBuffers)
    : maxBuffers_(std::max<std::size_t>(maxBuffers, 1)) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBuffer PixelBufferPool::acquire(std::int64_t width, std::int64_t height, PixelFormat format) {
    width = std::max<std::int64_t>(width, 1);
    height = std::max<std::int64_t>(height, 1);
    const std::scoped_lock lock(mutex_);
    std::erase_if(buffers_, [&](const auto& b) {
        return (b->width != width || b->height != height || b->format != format) &&
               b->leases.load(std::memory_order_acquire) == 0;
    });
    for (auto& b : buffers_) {
        if (b->width == width && b->height == height && b->format == format &&
            b->leases.load(std::memory_order_acquire) == 0) {
            b->leases.store(1, std::memory_order_relaxed);
            b->range = ColorRange::full;
            return PixelBuffer(b);
        }
    }
    if (buffers_.size() >= maxBuffers_) {
        return {};
    }
    auto fresh = std::make_shared<PixelBuffer::Storage>(width, height, format);
    fresh->leases.store(1, std::memory_order_relaxed);
    buffers_.push_back(fresh);
    return PixelBuffer(std::move(fresh));
}

} // namespace slatewick::platform
