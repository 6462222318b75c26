// GIF files read from memory through giflib: the first image decoded to palette indices, each pixel
// judged through an on/off table of the palette.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/fast_frame.h"

namespace jbx::picture::gif {

// False when the first image's data ends before its last row. True for whatever this cannot judge:
// the decoder decides.
bool Complete(const uint8_t* bytes, size_t size, FrameScratch& scratch);

// A first image that covers the whole logical screen and has a colour table, into the frame; every
// other kind Declined.
FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, FrameScratch& scratch);

}  // namespace jbx::picture::gif
