// The board's one-bit frame: 768 rows of 128 bytes, each row 16 groups of 8 bytes, the group at
// position s holding the columns x with x mod 16 = 15 - s in rising order, eight to a byte from bit 0.
// Converted frame files and image buffers hold the same bytes.
#pragma once

#include <cstdint>

#include "jbx_ctrl/dispatch_interface.h"
#include "picture/raster.h"

namespace jbx::frame {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kRowBytes = 128;
constexpr int kBytes = kRowBytes * kHeight;  // 98,304
static_assert(kBytes == kFrameBufferBytes);
constexpr int kBlockRows = 48;
constexpr int kBlockBytes = kRowBytes * kBlockRows;  // 6,144
constexpr int kBlocks = kHeight / kBlockRows;        // 16

// A pixel is on when its colour value, compared unsigned as a whole number, is above 0xF0F0F0. This
// is not a brightness test: pure blue is on, yellow is off. Stored frames rely on it as it stands.
constexpr uint32_t kOnThreshold = 0xF0F0F0;
constexpr bool IsOn(uint32_t colour) { return colour > kOnThreshold; }

struct BitPosition {
    int byte = 0;
    int bit = 0;
    friend bool operator==(const BitPosition&, const BitPosition&) = default;
};

// Where pixel (x, y) of the picture is stored; mirrored stores it where column 1023 - x would go.
// Rows are never flipped.
constexpr BitPosition PixelPosition(int x, int y, bool mirrored) {
    const int column = mirrored ? kWidth - 1 - x : x;
    return {kRowBytes * y + 8 * (15 - column % 16) + column / 128, (column / 16) % 8};
}

// Packs one row of 1024 pixels judged on (1) or off (0) into its 128 bytes at `out`.
void PackRow(const uint8_t* on, uint8_t* out, bool mirrored);

// Packs a 1024 x 768 canvas into exactly kBytes bytes at `target`, every byte written, nothing
// beyond. Returns false (writing nothing) for a canvas of another size.
bool PackFrame(const picture::Raster& canvas, uint8_t* target, bool mirrored);

}  // namespace jbx::frame
