#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
};

// A picture that owns its planes, tightly packed (stride = row bytes).
struct PictureBuffer {
    std::int64_t width = 0;
    std::int64_t height = 0;
    PixelFormat format = PixelFormat::nv12;
    std::array<std::vector<std::uint8_t>, 3> planes;
    bool fullRange = false;

    PictureView view() const;
    std::int64_t stride(int plane) const { return planeRowBytes(format, plane, width); }
};

// Buffers of one size and format, reused once every holder has let go of them: at the iPad's
// size a frame is several megabytes, and a fresh allocation per frame faults in every page.
class PictureBufferPool : public std::enable_shared_from_this<PictureBufferPool> {
public:
    static std::shared_ptr<PictureBufferPool> create(std::int64_t width, std::int64_t height,
                                                     PixelFormat format);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    PixelFormat format() const { return format_; }

    std::shared_ptr<PictureBuffer> acquire();
    // Copies the view into a buffer of the pool; nothing when the view does not match the pool
    // or a plane is missing.
    std::shared_ptr<PictureBuffer> copy(const PictureView& source);

private:
    PictureBufferPool(std::int64_t width, std::int64_t height, PixelFormat format);
    void recycle(std::unique_ptr<PictureBuffer> buffer);

    static constexpr std::size_t maxIdle = 4;
    std::int64_t width_;
    std::int64_t height_;
    PixelFormat format_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PictureBuffer>> idle_;
};

} // namespace slatewick::platform::encode
