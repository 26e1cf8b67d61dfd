#pragma once

#include "platform/capture/CaptureColorSpace.hpp"

#include <cstdint>

namespace slatewick::platform::capture {

// Where a converted picture goes: the luma plane and the interleaved Cb/Cr plane of NV12.
struct Nv12Target {
    std::uint8_t* luma = nullptr;
    std::int64_t lumaStride = 0;
    std::uint8_t* chroma = nullptr;
    std::int64_t chromaStride = 0;
};

// Converts an sRGB BGRX picture (the X server's 32-bit layout, the fourth byte ignored) of the
// same size into video-range BT.709 NV12; each chroma sample is the mean of its 2x2 block (a
// lone last column or row stands for itself). Odd sizes are fine. Runs with AVX2 where the
// processor has it, else SSE2, on x86-64, and gives the same bytes as
// `convertBgrxToNv12Scalar`. For Display P3 each row is first re-expressed in P3 primaries
// (`mapSrgbToDisplayP3`).
void convertBgrxToNv12(const std::uint8_t* bgrx, std::int64_t stride, int width, int height,
                       const Nv12Target& target, CaptureColorSpace space = CaptureColorSpace::sRGB);

// The same sRGB colours in Display P3 terms, BGRX to BGRX (source and destination may be the
// same rows): decoded to linear light, turned to P3 primaries by a 3x3 matrix, encoded with
// the transfer curve both spaces share. Every sRGB colour lies inside P3, so nothing clips.
void mapSrgbToDisplayP3(const std::uint8_t* source, std::int64_t sourceStride,
                        std::uint8_t* destination, std::int64_t destinationStride, int width,
                        int height);

// The plain per-pixel version: the reference for the fast one.
void convertBgrxToNv12Scalar(const std::uint8_t* bgrx, std::int64_t stride, int width, int height,
                             const Nv12Target& target);

} // namespace slatewick::platform::capture
