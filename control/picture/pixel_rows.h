// Row kernels of the picture paths: a row of pixels judged on or off (on[i] = 1 or 0), in each pixel
// order the decoders deliver, and the AND of rows that a squeeze folds together. Each kernel picks the
// widest instruction set the processor has (checked once) and falls back to plain loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jbx::picture::rows {

// 32-bit pixels holding the colour value 0x..BBGGRR (red in the lowest byte); the top byte is ignored.
void OnFromColourValues(const uint32_t* pixels, int count, uint8_t* on);
// 32-bit pixels 0xAARRGGBB (blue in the lowest byte), as Qt's images and 32-bit BMP rows hold them.
void OnFromArgb(const uint32_t* pixels, int count, uint8_t* on);
// Three bytes blue, green, red per pixel (24-bit BMP rows); reads exactly 3 * count bytes.
void OnFromBgr(const uint8_t* bgr, int count, uint8_t* on);
// Three bytes blue, green, red to 0x00RRGGBB words; reads exactly 3 * count bytes.
void BgrToArgb(const uint8_t* bgr, int count, uint32_t* out);

// acc[i] &= row[i].
void AndInto(uint32_t* acc, const uint32_t* row, int count);
void AndBytesInto(uint8_t* acc, const uint8_t* row, int count);
// out[c] = AND of in[k * c] .. in[k * c + k - 1], for c < count.
void AndGroups(const uint32_t* in, int k, int count, uint32_t* out);

}  // namespace jbx::picture::rows
