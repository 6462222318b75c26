#include "picture/jpeg_reader.h"

// jpeglib.h leaves size_t and FILE to its includer.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

namespace jbx::picture::jpeg {

// The library's decompressor and where its errors return to. Every call into it that may fail is
// made by one of the small functions below, which hold nothing that a return by longjmp would leave
// undone.
struct Decoder::State {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
};

namespace {

// The fast reader keeps to pictures whose decoded size is far below what the generic reader allows.
constexpr uint64_t kFastPixels = 16u << 20;

[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(static_cast<Decoder::State*>(info->client_data)->jump, 1); }
// Warnings (damaged but decodable data) keep the picture as the generic decoder keeps it, unsaid.
void Unsaid(j_common_ptr) {}

enum class Started { Yes, Declined };

// Reads the header and starts decoding into colour values; CMYK, oversized or undecodable pictures
// Declined, the decompressor left ready for the next.
Started Start(Decoder::State& s, const uint8_t* bytes, size_t size) {
    if (setjmp(s.jump)) {
        jpeg_abort_decompress(&s.info);
        return Started::Declined;
    }
    jpeg_mem_src(&s.info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK || s.info.jpeg_color_space == JCS_CMYK ||
        s.info.jpeg_color_space == JCS_YCCK || s.info.image_width == 0 || s.info.image_height == 0 ||
        uint64_t{s.info.image_width} * uint64_t{s.info.image_height} > kFastPixels) {
        jpeg_abort_decompress(&s.info);
        return Started::Declined;
    }
    s.info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&s.info);
    return Started::Yes;
}

bool ReadRow(Decoder::State& s, uint32_t* into) {
    if (setjmp(s.jump)) return false;
    JSAMPROW row = reinterpret_cast<JSAMPROW>(into);
    return jpeg_read_scanlines(&s.info, &row, 1) == 1;
}

bool Finish(Decoder::State& s) {
    if (setjmp(s.jump)) return false;
    jpeg_finish_decompress(&s.info);
    return true;
}

// The decoder's rows as they come (red in the lowest byte of each word), each read once, in order.
class Rows final : public RowSource {
public:
    Rows(int width, int height, Decoder::State& state, uint32_t* row)
        : RowSource(width, height, PixelOrder::ColourValue), state_(state), row_(row) {}

    const uint32_t* Pixels(int y, uint32_t*) const override {
        if (!failed_ && (y != next_ || !ReadRow(state_, row_))) failed_ = true;
        ++next_;
        return row_;
    }
    bool failed() const { return failed_; }

private:
    Decoder::State& state_;
    uint32_t* row_;
    mutable int next_ = 0;
    mutable bool failed_ = false;
};

}  // namespace

Decoder::Decoder() : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = OnError;
    s.errors.output_message = Unsaid;
    s.info.client_data = &s;
    if (setjmp(s.jump)) throw std::bad_alloc();
    jpeg_create_decompress(&s.info);
}

Decoder::~Decoder() { jpeg_destroy_decompress(&state_->info); }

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
    static_assert(sizeof(unsigned long) >= sizeof(size_t), "the decoder takes the whole size");
    if (!Complete(bytes, size)) return FastResult::Refused;  // cut short, as the generic path refuses it
    Decoder::State& s = decoder.state();
    if (Start(s, bytes, size) != Started::Yes) return FastResult::Declined;

    const int width = static_cast<int>(s.info.output_width), height = static_cast<int>(s.info.output_height);
    if (scratch.pixels.size() < static_cast<size_t>(width) + 16) scratch.pixels.resize(static_cast<size_t>(width) + 16);
    scratch.frame.resize(frame::kBytes);
    const Rows rows(width, height, s, scratch.pixels.data());
    RenderFrame(rows, scratch.frame.data(), mirror, scratch);
    // An error on the way is left to the generic decoder to judge.
    if (rows.failed() || !Finish(s)) {
        jpeg_abort_decompress(&s.info);
        return FastResult::Declined;
    }
    std::memcpy(target, scratch.frame.data(), frame::kBytes);
    return FastResult::Done;
}

}  // namespace jbx::picture::jpeg
