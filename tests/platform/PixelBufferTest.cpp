#include "platform/PixelBuffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace slatewick::platform {
namespace {

TEST(PixelBufferPoolTest, RecyclesABufferOnlyOnceEveryHandleIsGone) {
    PixelBufferPool pool(2);
    auto first = pool.acquire(64, 32, PixelFormat::nv12);
    ASSERT_TRUE(first);
    const std::uint8_t* pixels = first.plane(0);
    auto kept = first; // the receiver keeps a copy
    first = {};
    auto second = pool.acquire(64, 32, PixelFormat::nv12);
    EXPECT_NE(second.plane(0), pixels);
    // Both held: the pool is at its limit.
    EXPECT_FALSE(pool.acquire(64, 32, PixelFormat::nv12));
    kept = {};
    auto third = pool.acquire(64, 32, PixelFormat::nv12);
    EXPECT_EQ(third.plane(0), pixels);
}

TEST(PixelBufferPoolTest, ANewSizeDropsFreeBuffersOfTheOldOne) {
    PixelBufferPool pool(1);
    auto held = pool.acquire(64, 32, PixelFormat::nv12);
    EXPECT_FALSE(pool.acquire(128, 64, PixelFormat::nv12));
    held = {};
    auto bigger = pool.acquire(128, 64, PixelFormat::nv12);
    ASSERT_TRUE(bigger);
    EXPECT_EQ(bigger.width(), 128);
}

TEST(PixelBufferPoolTest, PixelsOutliveThePool) {
    PixelBuffer kept;
    {
        PixelBufferPool pool;
        kept = pool.acquire(16, 16, PixelFormat::i420);
    }
    kept.plane(2)[kept.stride(2) * kept.planeHeight(2) - 1] = 7;
    EXPECT_EQ(kept.plane(2)[kept.stride(2) * kept.planeHeight(2) - 1], 7);
}

TEST(PixelBufferTest, PlaneLayoutOfEachFormat) {
    PixelBufferPool pool;
    const auto nv12 = pool.acquire(101, 51, PixelFormat::nv12);
    EXPECT_EQ(nv12.planeCount(), 2);
    EXPECT_EQ(nv12.planeHeight(0), 51);
    EXPECT_EQ(nv12.planeHeight(1), 26);
    EXPECT_GE(nv12.stride(1), 102);
    EXPECT_EQ(nv12.plane(2), nullptr);
    const auto i420 = pool.acquire(101, 51, PixelFormat::i420);
    EXPECT_EQ(i420.planeCount(), 3);
    EXPECT_GE(i420.stride(2), 51);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(i420.plane(p)) % 64, 0u);
        EXPECT_EQ(i420.stride(p) % 64, 0);
    }
}

} // namespace
} // namespace slatewick::platform
