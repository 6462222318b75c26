#include "picture/frame_layout.h"

#include <bit>
#include <cstring>

#include "picture/pixel_rows.h"

namespace jbx::frame {

static_assert(std::endian::native == std::endian::little, "the packing reads eight pixels as one word");

void PackRow(const uint8_t* on, uint8_t* out, bool mirrored) {
    // Byte j of the group of column class k holds the columns k + 16 * (8j + b) in bit b (mirrored:
    // the columns k + 16 * (63 - 8j - b)). The pixels of eight neighbouring classes sit side by side
    // in `on`, so one 64-bit word carries bit b for eight output bytes at once.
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

bool PackFrame(const picture::Raster& canvas, uint8_t* target, bool mirrored) {
    if (!target || canvas.width() != kWidth || canvas.height() != kHeight) return false;
    alignas(16) uint8_t on[kWidth];
    const bool argb = canvas.order() == picture::PixelOrder::Argb;
    for (int y = 0; y < kHeight; ++y) {
        if (argb) {
            picture::rows::OnFromArgb(canvas.row(y), kWidth, on);
        } else {
            picture::rows::OnFromColourValues(canvas.row(y), kWidth, on);
        }
        PackRow(on, target + static_cast<size_t>(y) * kRowBytes, mirrored);
    }
    return true;
}

}  // namespace jbx::frame
