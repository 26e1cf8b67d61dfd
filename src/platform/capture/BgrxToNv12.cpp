#include "platform/capture/BgrxToNv12.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define SLATEWICK_HAS_AVX2_PATH 1
#endif

namespace slatewick::platform::capture {

namespace {

// BT.709 in 15-bit fixed point, scaled to the video range (219 luma and 224 chroma steps). Each
// chroma row sums to zero, so grey stays exactly neutral; the luma row sums to 219 steps.
constexpr int shift = 15;
constexpr int yB = 2032, yG = 20127, yR = 5983;
constexpr int cbB = 14392, cbG = -11094, cbR = -3298;
constexpr int crB = -1320, crG = -13072, crR = 14392;
// Offsets with rounding: luma starts at 16; chroma, the mean of four pixels, at 128.
constexpr int lumaBias = (16 << shift) + (1 << (shift - 1));
constexpr int chromaBias = (128 << (shift + 2)) + (1 << (shift + 1));

std::uint8_t lumaOf(const std::uint8_t* p) {
    return static_cast<std::uint8_t>((yB * p[0] + yG * p[1] + yR * p[2] + lumaBias) >> shift);
}

// Cb and Cr of the block whose four pixels are given (a pixel may be given twice at an edge).
void chromaOf(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c,
              const std::uint8_t* d, std::uint8_t* out) {
    const int sb = a[0] + b[0] + c[0] + d[0];
    const int sg = a[1] + b[1] + c[1] + d[1];
    const int sr = a[2] + b[2] + c[2] + d[2];
    out[0] =
        static_cast<std::uint8_t>((cbB * sb + cbG * sg + cbR * sr + chromaBias) >> (shift + 2));
    out[1] =
        static_cast<std::uint8_t>((crB * sb + crG * sg + crR * sr + chromaBias) >> (shift + 2));
}

// Columns [from, width) of one pair of rows (top and bottom may be the same row).
void convertColumns(const std::uint8_t* top, const std::uint8_t* bottom, int from, int width,
                    std::uint8_t* lumaTop, std::uint8_t* lumaBottom, std::uint8_t* chroma) {
    for (int x = from; x < width; x += 2) {
        const int right = std::min(x + 1, width - 1);
        const std::uint8_t* a = top + static_cast<std::ptrdiff_t>(x) * 4;
        const std::uint8_t* b = top + static_cast<std::ptrdiff_t>(right) * 4;
        const std::uint8_t* c = bottom + static_cast<std::ptrdiff_t>(x) * 4;
        const std::uint8_t* d = bottom + static_cast<std::ptrdiff_t>(right) * 4;
        lumaTop[x] = lumaOf(a);
        lumaBottom[x] = lumaOf(c);
        if (right != x) {
            lumaTop[right] = lumaOf(b);
            lumaBottom[right] = lumaOf(d);
        }
        chromaOf(a, b, c, d, chroma + x);
    }
}

template <typename Columns>
void convertRows(const std::uint8_t* bgrx, std::int64_t stride, int height,
                 const Nv12Target& target, Columns columns) {
    for (int y = 0; y < height; y += 2) {
        const bool pair = y + 1 < height;
        const std::uint8_t* top = bgrx + y * stride;
        const std::uint8_t* bottom = pair ? top + stride : top;
        std::uint8_t* lumaTop = target.luma + y * target.lumaStride;
        // A lone last row writes its luma twice into the same row.
        std::uint8_t* lumaBottom = pair ? lumaTop + target.lumaStride : lumaTop;
        std::uint8_t* chroma = target.chroma + (y / 2) * target.chromaStride;
        columns(top, bottom, lumaTop, lumaBottom, chroma);
    }
}

#if defined(__SSE2__)

// [a0 + a1, a2 + a3, b0 + b1, b2 + b3] of two vectors of 32-bit lanes.
__m128i addPairs(__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm_add_epi32(even, odd);
}

// Four weighted sums of pixels held as 16-bit B, G, R, X lanes, two pixels a vector.
__m128i weigh(__m128i first, __m128i second, __m128i weights) {
    return addPairs(_mm_madd_epi16(first, weights), _mm_madd_epi16(second, weights));
}

__m128i weights(int b, int g, int r) {
    return _mm_setr_epi16(static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0,
                          static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0);
}

struct Simd {
    __m128i zero = _mm_setzero_si128();
    __m128i luma = weights(yB, yG, yR);
    __m128i cb = weights(cbB, cbG, cbR);
    __m128i cr = weights(crB, crG, crR);
    __m128i lumaBias = _mm_set1_epi32(capture::lumaBias);
    __m128i chromaBias = _mm_set1_epi32(capture::chromaBias);

    void store8(std::uint8_t* out, __m128i low, __m128i high) const {
        const __m128i words = _mm_packs_epi32(low, high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
    }

    // Luma of 8 pixels whose 16-bit lanes are given two pixels a vector.
    void luma8(const __m128i (&px)[4], std::uint8_t* out) const {
        const __m128i low =
            _mm_srai_epi32(_mm_add_epi32(weigh(px[0], px[1], luma), lumaBias), shift);
        const __m128i high =
            _mm_srai_epi32(_mm_add_epi32(weigh(px[2], px[3], luma), lumaBias), shift);
        store8(out, low, high);
    }

    void widen(const std::uint8_t* row, __m128i (&px)[4]) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16));
        px[0] = _mm_unpacklo_epi8(a, zero);
        px[1] = _mm_unpackhi_epi8(a, zero);
        px[2] = _mm_unpacklo_epi8(b, zero);
        px[3] = _mm_unpackhi_epi8(b, zero);
    }

    // 8 pixels of two rows: 16 luma samples and 4 Cb/Cr pairs.
    void convert8(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                  std::uint8_t* lumaBottom, std::uint8_t* chroma) const {
        __m128i t[4];
        __m128i b[4];
        widen(top, t);
        widen(bottom, b);
        luma8(t, lumaTop);
        luma8(b, lumaBottom);
        __m128i s[4];
        for (int i = 0; i < 4; ++i) {
            s[i] = _mm_add_epi16(t[i], b[i]);
        }
        // Sums of the four 2x2 blocks, two a vector.
        const __m128i blocks01 =
            _mm_add_epi16(_mm_unpacklo_epi64(s[0], s[1]), _mm_unpackhi_epi64(s[0], s[1]));
        const __m128i blocks23 =
            _mm_add_epi16(_mm_unpacklo_epi64(s[2], s[3]), _mm_unpackhi_epi64(s[2], s[3]));
        const __m128i u =
            _mm_srai_epi32(_mm_add_epi32(weigh(blocks01, blocks23, cb), chromaBias), shift + 2);
        const __m128i v =
            _mm_srai_epi32(_mm_add_epi32(weigh(blocks01, blocks23, cr), chromaBias), shift + 2);
        store8(chroma, _mm_unpacklo_epi32(u, v), _mm_unpackhi_epi32(u, v));
    }
};

#endif

#if defined(SLATEWICK_HAS_AVX2_PATH)

// The SSE2 steps on 256-bit vectors, chosen at run time. AVX2 works on two 128-bit lanes
// apart, so 16 pixels loaded as two vectors put pixels 0-3 and 8-11 in the first lane and
// 4-7 and 12-15 in the second; each lane computes what convert8 computes for its 8 pixels, and
// one dword permutation puts the results back in pixel order.
#define SLATEWICK_AVX2 __attribute__((target("avx2")))

SLATEWICK_AVX2 __m256i addPairs256(__m256i a, __m256i b) {
    const __m256 fa = _mm256_castsi256_ps(a);
    const __m256 fb = _mm256_castsi256_ps(b);
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_add_epi32(even, odd);
}

SLATEWICK_AVX2 __m256i weigh256(__m256i first, __m256i second, __m256i weights) {
    return addPairs256(_mm256_madd_epi16(first, weights), _mm256_madd_epi16(second, weights));
}

SLATEWICK_AVX2 __m256i weights256(int b, int g, int r) {
    return _mm256_broadcastsi128_si256(weights(b, g, r));
}

// 16 results, as 32-bit lanes of two vectors in the lane order above, stored in pixel order.
SLATEWICK_AVX2 void store16(std::uint8_t* out, __m256i low, __m256i high) {
    const __m256i words = _mm256_packs_epi32(low, high);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(ordered));
}

SLATEWICK_AVX2 void widen16(const std::uint8_t* row, __m256i (&px)[4]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
    px[0] = _mm256_unpacklo_epi8(a, zero);
    px[1] = _mm256_unpackhi_epi8(a, zero);
    px[2] = _mm256_unpacklo_epi8(b, zero);
    px[3] = _mm256_unpackhi_epi8(b, zero);
}

SLATEWICK_AVX2 void luma16(const __m256i (&px)[4], std::uint8_t* out) {
    const __m256i w = weights256(yB, yG, yR);
    const __m256i bias = _mm256_set1_epi32(lumaBias);
    store16(out, _mm256_srai_epi32(_mm256_add_epi32(weigh256(px[0], px[1], w), bias), shift),
            _mm256_srai_epi32(_mm256_add_epi32(weigh256(px[2], px[3], w), bias), shift));
}

// 16 pixels of two rows: 32 luma samples and 8 Cb/Cr pairs.
SLATEWICK_AVX2 void convert16(const std::uint8_t* top, const std::uint8_t* bottom,
                              std::uint8_t* lumaTop, std::uint8_t* lumaBottom,
                              std::uint8_t* chroma) {
    __m256i t[4];
    __m256i b[4];
    widen16(top, t);
    widen16(bottom, b);
    luma16(t, lumaTop);
    luma16(b, lumaBottom);
    __m256i s[4];
    for (int i = 0; i < 4; ++i) {
        s[i] = _mm256_add_epi16(t[i], b[i]);
    }
    const __m256i blocks01 =
        _mm256_add_epi16(_mm256_unpacklo_epi64(s[0], s[1]), _mm256_unpackhi_epi64(s[0], s[1]));
    const __m256i blocks23 =
        _mm256_add_epi16(_mm256_unpacklo_epi64(s[2], s[3]), _mm256_unpackhi_epi64(s[2], s[3]));
    const __m256i bias = _mm256_set1_epi32(chromaBias);
    const __m256i u = _mm256_srai_epi32(
        _mm256_add_epi32(weigh256(blocks01, blocks23, weights256(cbB, cbG, cbR)), bias), shift + 2);
    const __m256i v = _mm256_srai_epi32(
        _mm256_add_epi32(weigh256(blocks01, blocks23, weights256(crB, crG, crR)), bias), shift + 2);
    store16(chroma, _mm256_unpacklo_epi32(u, v), _mm256_unpackhi_epi32(u, v));
}

// Columns [0, width) of one pair of rows: 16 at a time, then 8, then one by one.
SLATEWICK_AVX2 void convertRowPairAvx2(const std::uint8_t* top, const std::uint8_t* bottom,
                                       int width, std::uint8_t* lumaTop, std::uint8_t* lumaBottom,
                                       std::uint8_t* chroma) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 4;
        convert16(top + at, bottom + at, lumaTop + x, lumaBottom + x, chroma + x);
    }
    const Simd simd;
    for (; x + 8 <= width; x += 8) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 4;
        simd.convert8(top + at, bottom + at, lumaTop + x, lumaBottom + x, chroma + x);
    }
    convertColumns(top, bottom, x, width, lumaTop, lumaBottom, chroma);
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported;
}

#endif

// sRGB to Display P3 in linear light. Both spaces share their blue primary, so P3 red and green
// depend on sRGB red and green alone: one table over those two codes gives both, exactly
// rounded. P3 blue is a sum of the three channels' shares, each from a table per code, in steps
// of an encoding table over 14-bit linear values, fine enough that the darkest codes, where the
// curve is steepest, keep their steps (code 1 is five entries from black). Five lookups a pixel,
// the large one in the second-level cache, and no arithmetic beyond adds and a shift.
struct GamutTables {
    static constexpr int encodeBits = 14;
    static constexpr int top = (1 << encodeBits) - 1;
    // The shares carry this many bits below a step of the encoding table.
    static constexpr int fractionBits = 5;
    // By sRGB green and red code (the two middle bytes of a pixel): P3 green in the low byte,
    // P3 red in the high one.
    std::vector<std::uint16_t> redGreen = std::vector<std::uint16_t>(1 << 16);
    // By code: red's, green's and blue's own share of P3 blue (blue's with the rounding term).
    std::array<std::array<std::uint32_t, 256>, 3> blueShares{};
    // One spare entry, so that the rounding of three shares can never index past the table.
    std::vector<std::uint8_t> encode = std::vector<std::uint8_t>(top + 2);
};

double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                out[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return out;
}

Matrix3 inverse(const Matrix3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    return out;
}

// Linear RGB to XYZ for primaries given as xy chromaticities, with the D65 white point.
Matrix3 rgbToXyz(const std::array<std::array<double, 2>, 3>& xy) {
    Matrix3 p{};
    for (int c = 0; c < 3; ++c) {
        p[0][c] = xy[c][0] / xy[c][1];
        p[1][c] = 1;
        p[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const double wx = 0.3127, wy = 0.3290;
    const std::array<double, 3> white{wx / wy, 1, (1 - wx - wy) / wy};
    const Matrix3 inv = inverse(p);
    for (int c = 0; c < 3; ++c) {
        const double scale = inv[c][0] * white[0] + inv[c][1] * white[1] + inv[c][2] * white[2];
        for (int r = 0; r < 3; ++r) {
            p[r][c] *= scale;
        }
    }
    return p;
}

const GamutTables& gamutTables() {
    static const GamutTables tables = [] {
        GamutTables t;
        const Matrix3 srgb = rgbToXyz({{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}});
        const Matrix3 p3 = rgbToXyz({{{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}});
        const Matrix3 m = multiply(inverse(p3), srgb);
        std::array<double, 256> linear{};
        for (int code = 0; code < 256; ++code) {
            linear[static_cast<std::size_t>(code)] = srgbToLinear(code / 255.0);
        }
        const auto encoded = [](double v) {
            return static_cast<std::uint32_t>(
                std::lround(linearToSrgb(std::clamp(v, 0.0, 1.0)) * 255));
        };
        constexpr double steps = GamutTables::top << GamutTables::fractionBits;
        for (std::size_t g = 0; g < 256; ++g) {
            for (std::size_t r = 0; r < 256; ++r) {
                // The rows of the matrix sum to one, so white and greys keep their codes.
                const double red = m[0][0] * linear[r] + m[0][1] * linear[g];
                const double green = m[1][0] * linear[r] + m[1][1] * linear[g];
                t.redGreen[g | r << 8] =
                    static_cast<std::uint16_t>(encoded(green) | encoded(red) << 8);
            }
        }
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t code = 0; code < 256; ++code) {
                t.blueShares[c][code] =
                    static_cast<std::uint32_t>(std::lround(m[2][c] * linear[code] * steps));
            }
        }
        for (std::size_t code = 0; code < 256; ++code) {
            t.blueShares[2][code] += 1U << (GamutTables::fractionBits - 1);
        }
        for (int v = 0; v <= GamutTables::top + 1; ++v) {
            t.encode[static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>(encoded(static_cast<double>(v) / GamutTables::top));
        }
        return t;
    }();
    return tables;
}

// The tables' entries, with the pointers held apart from the tables: the mapped rows are bytes,
// and a store through them could otherwise change a table's address for all the compiler knows.
class GamutMapper {
public:
    explicit GamutMapper(const GamutTables& t)
        : redGreen_(t.redGreen.data()), red_(t.blueShares[0].data()),
          green_(t.blueShares[1].data()), blue_(t.blueShares[2].data()), encode_(t.encode.data()) {}

    std::uint32_t map(std::uint32_t px) const {
        const std::uint32_t redGreen = redGreen_[(px >> 8) & 0xffffU];
        const std::uint32_t index =
            (red_[(px >> 16) & 0xffU] + green_[(px >> 8) & 0xffU] + blue_[px & 0xffU]) >>
            GamutTables::fractionBits;
        return encode_[index] | redGreen << 8 | (px & 0xff000000U);
    }

    void map(const std::uint8_t* in, std::uint8_t* out, int count) const {
        for (int x = 0; x < count; ++x) {
            std::uint32_t px = 0;
            std::memcpy(&px, in + static_cast<std::ptrdiff_t>(x) * 4, 4);
            px = map(px);
            std::memcpy(out + static_cast<std::ptrdiff_t>(x) * 4, &px, 4);
        }
    }

private:
    const std::uint16_t* redGreen_;
    const std::uint32_t* red_;
    const std::uint32_t* green_;
    const std::uint32_t* blue_;
    const std::uint8_t* encode_;
};

void mapPixels(const GamutTables& t, const std::uint8_t* in, std::uint8_t* out, int count) {
    const GamutMapper mapper(t);
    int x = 0;
#if defined(__SSE2__)
    // Desktop pictures are mostly runs of one colour: four pixels equal to the four before them
    // copy their result, read back only when taken so that busy pictures do not wait on stores.
    __m128i lastIn = _mm_setzero_si128();
    const std::uint8_t* lastOut = nullptr;
    for (; x + 4 <= count; x += 4) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 4;
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        if (lastOut == nullptr || _mm_movemask_epi8(_mm_cmpeq_epi32(px, lastIn)) != 0xffff) {
            mapper.map(in + at, out + at, 4);
            lastIn = px;
            lastOut = out + at;
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(lastOut)));
        }
    }
#endif
    mapper.map(in + static_cast<std::ptrdiff_t>(x) * 4, out + static_cast<std::ptrdiff_t>(x) * 4,
               count - x);
}

// Runs the row-pair converter on rows re-expressed in P3 first when asked; the two mapped rows
// live in a buffer of the converting thread, sized once for the widest picture.
template <typename Columns>
void convertRowsIn(CaptureColorSpace space, const std::uint8_t* bgrx, std::int64_t stride,
                   int width, int height, const Nv12Target& target, Columns columns) {
    if (space == CaptureColorSpace::sRGB) {
        convertRows(bgrx, stride, height, target, columns);
        return;
    }
    const auto& tables = gamutTables();
    thread_local std::vector<std::uint8_t> mapped;
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    if (mapped.size() < rowBytes * 2) {
        mapped.resize(rowBytes * 2);
    }
    std::uint8_t* mappedTop = mapped.data();
    std::uint8_t* mappedBottom = mapped.data() + rowBytes;
    convertRows(bgrx, stride, height, target,
                [&](const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                    std::uint8_t* lumaBottom, std::uint8_t* chroma) {
                    mapPixels(tables, top, mappedTop, width);
                    if (bottom != top) {
                        mapPixels(tables, bottom, mappedBottom, width);
                    }
                    columns(mappedTop, bottom != top ? mappedBottom : mappedTop, lumaTop,
                            lumaBottom, chroma);
                });
}

} // namespace

void mapSrgbToDisplayP3(const std::uint8_t* source, std::int64_t sourceStride,
                        std::uint8_t* destination, std::int64_t destinationStride, int width,
                        int height) {
    const auto& tables = gamutTables();
    for (int y = 0; y < height; ++y) {
        mapPixels(tables, source + y * sourceStride, destination + y * destinationStride, width);
    }
}

void convertBgrxToNv12Scalar(const std::uint8_t* bgrx, std::int64_t stride, int width, int height,
                             const Nv12Target& target) {
    convertRows(bgrx, stride, height, target,
                [&](const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                    std::uint8_t* lumaBottom, std::uint8_t* chroma) {
                    convertColumns(top, bottom, 0, width, lumaTop, lumaBottom, chroma);
                });
}

void convertBgrxToNv12(const std::uint8_t* bgrx, std::int64_t stride, int width, int height,
                       const Nv12Target& target, CaptureColorSpace space) {
#if defined(SLATEWICK_HAS_AVX2_PATH)
    if (hasAvx2()) {
        convertRowsIn(space, bgrx, stride, width, height, target,
                      [&](const std::uint8_t* top, const std::uint8_t* bottom,
                          std::uint8_t* lumaTop, std::uint8_t* lumaBottom, std::uint8_t* chroma) {
                          convertRowPairAvx2(top, bottom, width, lumaTop, lumaBottom, chroma);
                      });
        return;
    }
#endif
#if defined(__SSE2__)
    const Simd simd;
    const int fast = width / 8 * 8;
    convertRowsIn(space, bgrx, stride, width, height, target,
                  [&](const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                      std::uint8_t* lumaBottom, std::uint8_t* chroma) {
                      for (int x = 0; x < fast; x += 8) {
                          const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 4;
                          simd.convert8(top + at, bottom + at, lumaTop + x, lumaBottom + x,
                                        chroma + x);
                      }
                      convertColumns(top, bottom, fast, width, lumaTop, lumaBottom, chroma);
                  });
#else
    convertRowsIn(space, bgrx, stride, width, height, target,
                  [&](const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* lumaTop,
                      std::uint8_t* lumaBottom, std::uint8_t* chroma) {
                      convertColumns(top, bottom, 0, width, lumaTop, lumaBottom, chroma);
                  });
#endif
}

} // namespace slatewick::platform::capture
