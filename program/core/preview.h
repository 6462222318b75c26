// The picture list's black-and-white preview: every pixel of the hidden picture box turns white when its
// grey value reaches the threshold and black otherwise, written back straight or mirrored.
#pragma once

#include <cstdint>

#include "core/bitmap_pixels.h"

namespace program {

// Grey := (red + green + blue) / 3 rounded to the nearest whole number (a third down, two thirds up);
// white when grey >= cutoff. At 15 and 16 bits the channels are first brought to the 0 to 255 scale of
// the other depths, so that one threshold means the same everywhere.
void ApplyGreyThreshold(PixelArray& pixels, int16_t depth, int16_t cutoff);

// Reads the picture box's pixels, applies the threshold and writes them back, mirrored when asked.
// Raises what the pixel routines raise; the picture box then keeps what it held.
void PreviewPicture(PictureBox& box, bool mirror, int16_t cutoff);

}  // namespace program
