#pragma once

#include "platform/PixelBuffer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace slatewick::platform::encode {

// Pixel layouts a compression session accepts. Planar YUV is what capture hands over where it
// converts itself; BGRA is the X server's native layout and is converted by the session.
enum class PixelFormat : std::uint8_t { nv12, i420, bgra };

// Number of planes and the size of plane `index` of a picture.
int planeCount(PixelFormat format);
std::int64_t planeRowBytes(PixelFormat format, int index, std::int64_t width);
std::int64_t planeRows(PixelFormat format, int index, std::int64_t height);

// A picture owned by someone else: one pointer and stride per plane.
struct PictureView {
    struct Plane {
        const std::uint8_t* data = nullptr;
        std::int64_t stride = 0;
    };
    std::int64_t width = 0;
    std::int64_t height = 0;
    PixelFormat format = PixelFormat::nv12;
    std::array<Plane, 3> planes{};
    // YCbCr samples span 0-255 (what capture delivers) rather than the video range 16-235.
    bool fullRange = false;
    // The pooled buffer these planes belong to, when there is one: a receiver that keeps the
    // picture holds a handle to it instead of copying several megabytes a frame.
    const platform::PixelBuffer* pooled = nullptr;
};

// A picture that owns its planes, tightly packed (stride = row bytes).
struct PictureBuffer {
    std::int64_t width = 0;
    std::int64_t height = 0;
    PixelFormat format = PixelFormat::nv12;
    std::array<std::vector<std::uint8_t>, 3> planes;
    bool fullRange = false;
    // The primaries a decoded picture's stream names, as an ITU-T H.273 code point (1: BT.709,
    // the sRGB primaries; 12: Display P3).
    int colorPrimaries = 1;

    PictureView view() const;
    std::int64_t stride(int plane) const { return planeRowBytes(format, plane, width); }
};

// A picture to keep: a handle to the view's pooled buffer when it names one, else a copy into
// `pool`. Empty when the view has no planes, is BGRA, or every buffer of the pool is held.
platform::PixelBuffer retainPicture(const PictureView& view, platform::PixelBufferPool& pool);

} // namespace slatewick::platform::encode
