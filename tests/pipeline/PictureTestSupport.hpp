#pragma once

#include "platform/encode/PictureBuffer.hpp"
#include "protocol/VideoFramePacket.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace slatewick::pipeline::test {

// An I420 picture with a diagonal gradient, fine texture and a bright square that moves with
// `frame`, so consecutive frames differ in the way a screen does.
inline platform::encode::PictureBuffer movingPicture(std::int64_t width, std::int64_t height,
                                                     int frame, bool texture = false) {
    using platform::encode::PixelFormat;
    platform::encode::PictureBuffer picture;
    picture.width = width;
    picture.height = height;
    picture.format = PixelFormat::i420;
    for (int p = 0; p < 3; ++p) {
        picture.planes[static_cast<std::size_t>(p)].resize(
            static_cast<std::size_t>(platform::encode::planeRowBytes(PixelFormat::i420, p, width) *
                                     platform::encode::planeRows(PixelFormat::i420, p, height)));
    }
    const std::int64_t box = std::max<std::int64_t>(8, width / 8);
    const std::int64_t boxX = (frame * 7) % std::max<std::int64_t>(1, width - box);
    const std::int64_t boxY = (frame * 3) % std::max<std::int64_t>(1, height - box);
    auto& luma = picture.planes[0];
    std::uint32_t noise = 2463534242U + static_cast<std::uint32_t>(frame) * 2654435761U;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            int value = static_cast<int>(16 + (x + y + frame * 2) * 200 / (width + height));
            if (texture) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                value += static_cast<int>(noise % 48) - 24;
            }
            if (x >= boxX && x < boxX + box && y >= boxY && y < boxY + box) {
                value = 235;
            }
            luma[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(std::clamp(value, 16, 235));
        }
    }
    const std::int64_t cw = (width + 1) / 2;
    const std::int64_t ch = (height + 1) / 2;
    for (std::int64_t y = 0; y < ch; ++y) {
        for (std::int64_t x = 0; x < cw; ++x) {
            picture.planes[1][static_cast<std::size_t>(y * cw + x)] =
                static_cast<std::uint8_t>(64 + (x * 128) / cw);
            picture.planes[2][static_cast<std::size_t>(y * cw + x)] =
                static_cast<std::uint8_t>(192 - (y * 128) / ch);
        }
    }
    return picture;
}

// Peak signal-to-noise ratio of the luma planes, in dB.
inline double lumaPSNR(const platform::encode::PictureBuffer& a,
                       const platform::encode::PictureBuffer& b) {
    if (a.width != b.width || a.height != b.height || a.planes[0].size() != b.planes[0].size()) {
        return 0;
    }
    double squared = 0;
    for (std::size_t i = 0; i < a.planes[0].size(); ++i) {
        const double d = double(a.planes[0][i]) - double(b.planes[0][i]);
        squared += d * d;
    }
    const double mse = squared / static_cast<double>(a.planes[0].size());
    return mse == 0 ? std::numeric_limits<double>::infinity()
                    : 10 * std::log10(255.0 * 255.0 / mse);
}

// Packets of the output thread, waited for by the test.
class PacketSink {
public:
    void add(protocol::VideoFramePacket packet) {
        {
            const std::lock_guard guard(mutex_);
            packets_.push_back(std::move(packet));
        }
        changed_.notify_all();
    }
    void fail(std::int32_t status) {
        {
            const std::lock_guard guard(mutex_);
            failures_.push_back(status);
        }
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(60),
                                 [&] { return packets_.size() >= count; });
    }
    std::vector<protocol::VideoFramePacket> packets() const {
        const std::lock_guard guard(mutex_);
        return packets_;
    }
    std::vector<std::int32_t> failures() const {
        const std::lock_guard guard(mutex_);
        return failures_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<protocol::VideoFramePacket> packets_;
    std::vector<std::int32_t> failures_;
};

} // namespace slatewick::pipeline::test
