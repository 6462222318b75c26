#include "picture/jpeg_reader.h"

#include <turbojpeg.h>

#include <cstring>
#include <new>

namespace jbx::picture::jpeg {

namespace {

// The fast reader keeps to pictures whose decoded size is far below what the generic reader allows.
constexpr uint64_t kFastPixels = 16u << 20;

// Colour values in the decoder's own rows (RGBX: red in the lowest byte of each word).
class Rows final : public RowSource {
public:
    Rows(int width, int height, const uint32_t* pixels)
        : RowSource(width, height, PixelOrder::ColourValue), pixels_(pixels) {}
    const uint32_t* Pixels(int y, uint32_t*) const override {
        return pixels_ + static_cast<size_t>(y) * static_cast<size_t>(width());
    }

private:
    const uint32_t* pixels_;
};

}  // namespace

Decoder::Decoder() : handle_(tjInitDecompress()) {
    if (!handle_) throw std::bad_alloc();
}

Decoder::~Decoder() { tjDestroy(handle_); }

bool Complete(const uint8_t* bytes, size_t size) {
    if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return true;
    size_t p = 2;
    while (true) {
        // Bytes between segments are passed over as the decoder passes them; fill bytes too.
        const void* ff = p < size ? std::memchr(bytes + p, 0xFF, size - p) : nullptr;
        if (!ff) return false;
        p = static_cast<size_t>(static_cast<const uint8_t*>(ff) - bytes);
        while (p < size && bytes[p] == 0xFF) ++p;
        if (p >= size) return false;
        const uint8_t marker = bytes[p++];
        if (marker == 0xD9) return true;  // end of image
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (size - p < 2) return false;
        const size_t length = size_t{bytes[p]} << 8 | bytes[p + 1];
        if (length < 2) return true;  // not a stream this can follow
        if (size - p < length) return false;
        p += length;
        if (marker != 0xDA) continue;
        // Entropy-coded data after a scan header: up to the next marker that is neither a stuffed
        // zero nor a restart.
        while (true) {
            const void* next = p < size ? std::memchr(bytes + p, 0xFF, size - p) : nullptr;
            if (!next) return false;
            p = static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes);
            if (p + 1 >= size) return false;
            const uint8_t b = bytes[p + 1];
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                p += 2;
            } else if (b == 0xFF) {
                p += 1;
            } else {
                break;
            }
        }
    }
}

FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, Decoder& decoder,
                   FrameScratch& scratch) {
    tjhandle tj = decoder.handle();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (size > 0xFFFFFFFFu ||
        tjDecompressHeader3(tj, bytes, static_cast<unsigned long>(size), &width, &height, &subsampling, &colourspace) != 0)
        return FastResult::Declined;
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK || width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kFastPixels)
        return FastResult::Declined;
    if (!Complete(bytes, size)) return FastResult::Refused;

    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (scratch.pixels.size() < count) scratch.pixels.resize(count);
    // Warnings (damaged but decodable data) keep the picture as the generic decoder keeps it; an error
    // is left to the generic decoder to judge.
    if (tjDecompress2(tj, bytes, static_cast<unsigned long>(size), reinterpret_cast<unsigned char*>(scratch.pixels.data()),
                      width, width * 4, height, TJPF_RGBX, 0) != 0 &&
        tjGetErrorCode(tj) != TJERR_WARNING)
        return FastResult::Declined;
    RenderFrame(Rows(width, height, scratch.pixels.data()), target, mirror, scratch);
    return FastResult::Done;
}

}  // namespace jbx::picture::jpeg
