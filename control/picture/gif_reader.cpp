#include "picture/gif_reader.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "picture/frame_layout.h"
#include "picture/gif_lzw.h"

namespace jbx::picture::gif {

namespace {

// The fast reader keeps to pictures whose decoded size is far below what the generic reader allows.
constexpr uint64_t kFastPixels = 16u << 20;

struct Input {
    const uint8_t* bytes;
    size_t size;
    size_t at = 0;
};

int Read(GifFileType* file, GifByteType* into, int count) {
    auto* in = static_cast<Input*>(file->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), in->size - in->at);
    std::memcpy(into, in->bytes + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

struct Closer {
    void operator()(GifFileType* file) const { DGifCloseFile(file, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, Closer>;

enum class Outcome { Decoded, Truncated, Other };

bool RanOut(int error) { return error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON; }

struct FirstImage {
    GifFile file;
};

// Opens the file and reads up to the first image's descriptor. Extensions are passed over: the
// transparent index keeps its colour, transparency being ignored.
Outcome OpenFirstImage(Input& input, FirstImage& image) {
    int error = 0;
    image.file.reset(DGifOpen(&input, Read, &error));
    if (!image.file) return RanOut(error) ? Outcome::Truncated : Outcome::Other;
    GifFileType* gif = image.file.get();
    while (true) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
            return Outcome::Decoded;
        }
        if (type != EXTENSION_RECORD_TYPE) return Outcome::Other;  // no image at all
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
        }
    }
}

// Decodes the rows of the image into `indices` (width x height, top row first, interlacing undone).
Outcome DecodeRows(GifFileType* gif, std::vector<uint8_t>& indices) {
    const int w = gif->Image.Width, h = gif->Image.Height;
    if (w <= 0 || h <= 0) return Outcome::Other;
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kFastPixels) {
        // Too large to keep: rows are only checked, one at a time.
        std::vector<uint8_t> line(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
        }
        indices.clear();
        return Outcome::Decoded;
    }
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (indices.size() < count) indices.resize(count);
    auto row = [&](int y) { return indices.data() + static_cast<size_t>(y) * static_cast<size_t>(w); };
    if (gif->Image.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < h; y += kStep[pass]) {
                if (DGifGetLine(gif, row(y), w) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
            }
        }
    } else {
        for (int y = 0; y < h; ++y) {
            if (DGifGetLine(gif, row(y), w) == GIF_ERROR) return RanOut(gif->Error) ? Outcome::Truncated : Outcome::Other;
        }
    }
    return Outcome::Decoded;
}

// The image's data sub-blocks, read through giflib, joined into `codes` (padded as Expand reads
// them), then expanded into `indices` in the order the rows are stored, each index as
// rootValues[index]. False for anything that does not read or expand cleanly.
bool ExpandRows(GifFileType* gif, const uint8_t* rootValues, FrameScratch& scratch) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    std::vector<uint8_t>& codes = scratch.codes;
    codes.clear();
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
    while (block) {
        codes.insert(codes.end(), block + 1, block + 1 + block[0]);
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    const size_t data = codes.size();
    codes.resize(data + kExpandInputPadding);
    const size_t count = static_cast<size_t>(gif->Image.Width) * static_cast<size_t>(gif->Image.Height);
    if (scratch.indices.size() < count + kExpandSlack) scratch.indices.resize(count + kExpandSlack);
    return Expand(codes.data(), data, codeSize, rootValues, scratch.indices.data(), count);
}

// Where row y of the picture is stored among the rows as they come: in their place, or in the four
// passes of an interlaced image.
std::vector<int> StoredRows(int height, bool interlaced) {
    std::vector<int> stored(static_cast<size_t>(height));
    int next = 0;
    if (interlaced) {
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < height; y += kStep[pass]) stored[static_cast<size_t>(y)] = next++;
        }
    } else {
        for (int y = 0; y < height; ++y) stored[static_cast<size_t>(y)] = y;
    }
    return stored;
}

// What the stored bytes hold: palette indices, or pixels already judged on (1) or off (0).
enum class Stored { Indices, OnOff };

// The stored rows, judged through the table; colours only where a squeeze needs them (indices).
class Rows final : public RowSource {
public:
    Rows(int width, int height, const uint8_t* bytes, Stored kind, const std::vector<int>& stored,
         const std::array<uint32_t, 256>& colours, const std::array<uint8_t, 256>& on)
        : RowSource(width, height, PixelOrder::ColourValue),
          bytes_(bytes),
          kind_(kind),
          stored_(stored),
          colours_(colours.data()),
          on_(on.data()) {}

    const uint32_t* Pixels(int y, uint32_t* scratch) const override {
        const uint8_t* in = Row(y);
        const uint32_t* colours = colours_;
        for (int x = 0, w = width(); x < w; ++x) scratch[x] = colours[in[x]];
        return scratch;
    }
    void OnOff(int y, uint8_t* on, uint32_t*) const override {
        const uint8_t* in = Row(y);
        if (kind_ == Stored::OnOff) {
            std::memcpy(on, in, static_cast<size_t>(width()));
            return;
        }
        const uint8_t* table = on_;
        for (int x = 0, w = width(); x < w; ++x) on[x] = table[in[x]];
    }

private:
    const uint8_t* Row(int y) const {
        return bytes_ + static_cast<size_t>(stored_[static_cast<size_t>(y)]) * static_cast<size_t>(width());
    }

    const uint8_t* bytes_;
    Stored kind_;
    const std::vector<int>& stored_;
    const uint32_t* colours_;
    const uint8_t* on_;
};

}  // namespace

bool Complete(const uint8_t* bytes, size_t size, FrameScratch& scratch) {
    Input input{bytes, size};
    FirstImage image;
    Outcome outcome = OpenFirstImage(input, image);
    if (outcome == Outcome::Decoded) outcome = DecodeRows(image.file.get(), scratch.indices);
    return outcome != Outcome::Truncated;
}

FastResult ToFrame(const uint8_t* bytes, size_t size, uint8_t* target, bool mirror, FrameScratch& scratch) {
    Input input{bytes, size};
    FirstImage image;
    const Outcome opened = OpenFirstImage(input, image);
    if (opened == Outcome::Truncated) return FastResult::Refused;
    if (opened != Outcome::Decoded) return FastResult::Declined;
    GifFileType* gif = image.file.get();
    const GifImageDesc& desc = gif->Image;
    const int width = desc.Width, height = desc.Height;
    if (desc.Left != 0 || desc.Top != 0 || width != gif->SWidth || height != gif->SHeight ||
        !(desc.ColorMap || gif->SColorMap) || width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kFastPixels)
        return FastResult::Declined;

    // Indices past the colour table read as white, as the generic decoder reads them.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    std::array<uint32_t, 256> colours;
    std::array<uint8_t, 256> on;
    colours.fill(kWhite);
    const int count = std::min(map->ColorCount, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map->Colors[i];
        colours[i] = ColourValue(c.Red, c.Green, c.Blue);
    }
    for (int i = 0; i < 256; ++i) on[i] = frame::IsOn(colours[i]) ? 1 : 0;

    // A picture that fits is judged as it is expanded; a squeeze needs the colours, so the indices.
    const bool squeezed = width > frame::kWidth || height > frame::kHeight;
    std::array<uint8_t, 256> identity;
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<uint8_t>(i);
    Stored kind = squeezed ? Stored::Indices : Stored::OnOff;
    bool interlaced = desc.Interlace;

    // The expander takes regular data; anything else is decoded again from the start by giflib's line
    // decoder, whose verdict stands.
    if (!ExpandRows(gif, squeezed ? identity.data() : on.data(), scratch)) {
        input.at = 0;
        if (OpenFirstImage(input, image) != Outcome::Decoded) return FastResult::Declined;
        const Outcome decoded = DecodeRows(image.file.get(), scratch.indices);
        if (decoded == Outcome::Truncated) return FastResult::Refused;
        if (decoded != Outcome::Decoded) return FastResult::Declined;
        kind = Stored::Indices;
        interlaced = false;  // the line decoder puts the rows in their places
    }
    RenderFrame(Rows(width, height, scratch.indices.data(), kind, StoredRows(height, interlaced), colours, on), target,
                mirror, scratch);
    return FastResult::Done;
}

}  // namespace jbx::picture::gif
