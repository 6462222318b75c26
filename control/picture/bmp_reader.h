// BMP files read from memory: the header as Qt's reader takes it, whether the pixel data reaches the
// last row, and the uncompressed 24- and 32-bit kinds straight into a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/fast_frame.h"

namespace jbx::picture::bmp {

struct Header {
    uint32_t headerSize = 0;  // of the info header
    int64_t width = 0;
    int64_t height = 0;  // rows; negative in the file for top-down
    bool topDown = false;
    int bitsPerPixel = 0;
    uint32_t compression = 0;
    uint64_t dataStart = 0;  // where Qt's reader starts reading pixels
};

// The header, or nothing when the bytes are not a BMP the way Qt reads it is able to judge.
std::optional<Header> ReadHeader(const uint8_t* bytes, size_t size);

// False when the pixel data ends before the last row (row padding included), or, run-length
// encoded, before the end of the picture. True for whatever this cannot judge: the decoder decides.
bool Complete(const uint8_t* bytes, size_t size);

// Uncompressed 24- and 32-bit pictures straight into the frame; every other kind Declined.
FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, FrameScratch& scratch);

// The same straight from an open file of `fileSize` bytes whose first `headSize` bytes are `head`: the
// rows are read as they are needed, a few at a time, in the file's order, so that they come from the
// file once and are judged while they are still in the cache. The target is written only once every
// row was read.
FastResult StreamToFrame(int fd, uint64_t fileSize, const uint8_t* head, size_t headSize, uint8_t* target, bool mirror,
                         FrameScratch& scratch);

}  // namespace jbx::picture::bmp
