// JPEG files read from memory through libjpeg-turbo, a scanline at a time, decoded straight into
// colour-value order (red in the lowest byte), which the threshold reads as it stands while the row
// is still in the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/fast_frame.h"

namespace jbx::picture::jpeg {

// One decompressor, kept from one load to the next.
class Decoder {
public:
    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// False when the data stream stops before its end-of-image marker (the decoder would make up the
// rest). True for whatever this cannot judge: the decoder decides.
bool Complete(const uint8_t* bytes, size_t size);

// Colour JPEG (YCbCr, RGB and grey) into the frame; CMYK and anything the decoder stops on Declined.
FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, Decoder& decoder,
                   FrameScratch& scratch);

}  // namespace jbx::picture::jpeg
