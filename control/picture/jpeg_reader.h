// JPEG files read from memory through TurboJPEG, decoded straight into colour-value order (red in the
// lowest byte), which the threshold reads as it stands.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/fast_frame.h"

namespace jbx::picture::jpeg {

// One TurboJPEG decompressor, kept from one load to the next.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    void* handle() const { return handle_; }

private:
    void* handle_;
};

// False when the data stream stops before its end-of-image marker (the decoder would make up the
// rest). True for whatever this cannot judge: the decoder decides.
bool Complete(const uint8_t* bytes, size_t size);

// Colour JPEG (YCbCr, RGB and grey) into the frame; CMYK and anything TurboJPEG cannot decode Declined.
FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, Decoder& decoder,
                   FrameScratch& scratch);

}  // namespace jbx::picture::jpeg
