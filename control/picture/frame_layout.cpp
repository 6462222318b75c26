#include "picture/frame_layout.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jbx::frame {

static_assert(std::endian::native == std::endian::little, "the packing reads eight pixels as one word");

namespace {

// on[x] = 1 when pixel x of the row is on, else 0.
void RowOnOff(const uint32_t* row, picture::PixelOrder order, uint8_t* on) {
    if (order != picture::PixelOrder::ColourValue) {
        for (int x = 0; x < kWidth; ++x) on[x] = IsOn(picture::ToColourValue(row[x], order)) ? 1 : 0;
        return;
    }
#if defined(__SSE2__)
    // Masked to 24 bits the values compare the same signed or unsigned.
    const __m128i mask = _mm_set1_epi32(static_cast<int>(picture::kColourMask));
    const __m128i threshold = _mm_set1_epi32(static_cast<int>(kOnThreshold));
    const __m128i one = _mm_set1_epi8(1);
    for (int x = 0; x < kWidth; x += 16) {
        __m128i c[4];
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 4 * i));
            c[i] = _mm_cmpgt_epi32(_mm_and_si128(v, mask), threshold);
        }
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(c[0], c[1]), _mm_packs_epi32(c[2], c[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(on + x), _mm_and_si128(bytes, one));
    }
#else
    for (int x = 0; x < kWidth; ++x) on[x] = IsOn(row[x] & picture::kColourMask) ? 1 : 0;
#endif
}

}  // namespace

bool PackFrame(const picture::Raster& canvas, uint8_t* target, bool mirrored) {
    if (!target || canvas.width() != kWidth || canvas.height() != kHeight) return false;
    alignas(16) uint8_t on[kWidth];
    for (int y = 0; y < kHeight; ++y) {
        RowOnOff(canvas.row(y), canvas.order(), on);

        // Byte j of the group of column class k holds the columns k + 16 * (8j + b) in bit b
        // (mirrored: the columns k + 16 * (63 - 8j - b)). The pixels of eight neighbouring classes
        // sit side by side in `on`, so one 64-bit word carries bit b for eight output bytes at once.
        uint8_t* out = target + static_cast<size_t>(y) * kRowBytes;
        for (int j = 0; j < 8; ++j) {
            for (int half = 0; half < 2; ++half) {
                uint64_t bytes = 0;
                for (int b = 0; b < 8; ++b) {
                    const int m = mirrored ? 63 - (8 * j + b) : 8 * j + b;
                    uint64_t lanes;
                    std::memcpy(&lanes, on + 16 * m + 8 * half, sizeof lanes);
                    bytes |= lanes << b;
                }
                for (int i = 0; i < 8; ++i) {
                    const int k = 8 * half + i;
                    const int s = mirrored ? k : 15 - k;
                    out[8 * s + j] = static_cast<uint8_t>(bytes >> (8 * i));
                }
            }
        }
    }
    return true;
}

}  // namespace jbx::frame
