#include "core/bitmap_pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace program {

void PixelArray::ReDim(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    // What is kept is cleared in one fill; what is added comes cleared.
    const size_t kept = std::min(pixels_.size(), n);
    if (kept) std::memset(static_cast<void*>(pixels_.data()), 0, kept * sizeof(PixelBGR));
    pixels_.resize(n);
}

namespace Module2 {

namespace {

const char* const kGetSource = "DDBHelper.GetBitmapPixels";

// Widths, heights, row byte counts and offsets within a row are 16-bit quantities: past 32,767 they
// overflow, which limits the width to 10,922 pixels at 24 bits and 8,191 at 32 bits.
int Int16(int64_t value, const char* routine) {
    if (value > 32767) throw DDBError(kErrOverflow, std::string("DDBHelper.") + routine, "Overflow");
    return static_cast<int>(value);
}

[[noreturn]] void InvalidDepth(int depth) {
    throw DDBError(kErrInvalidDepth, kGetSource, "Invalid number of bits per pixel: " + std::to_string(depth));
}

int BytesPerPixel(int depth) {
    switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: InvalidDepth(depth);
    }
}

// Tells 5-5-5 from 5-6-5 the only way a 16-bit bitmap allows: a white top-left pixel has its top bit
// set only in 5-6-5. The point's colour is put back afterwards.
int16_t Probe16(PictureBox& box) {
    const uint32_t old = box.Point(0, 0);
    box.PSet(0, 0, RGB(255, 255, 255));
    std::array<uint8_t, 2> first{};
    box.image().GetBitmapBits(2, first.data());
    box.PSet(0, 0, old);
    return (first[1] & 0x80) == 0 ? 15 : 16;
}

// 32-bit rows and pixel rows a word at a time: four device pixels (blue, green, red, spare) are three
// words of pixel bytes. The words are little-endian, as the device bytes are.
static_assert(std::endian::native == std::endian::little);

uint32_t Load32(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
void Store32(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

void DecodeRow32(const uint8_t* b, PixelBGR* out, int width) {
    auto* o = reinterpret_cast<uint8_t*>(out);
    int x = 0;
    for (; x + 4 <= width; x += 4, b += 16, o += 12) {
        const uint32_t p0 = Load32(b), p1 = Load32(b + 4), p2 = Load32(b + 8), p3 = Load32(b + 12);
        Store32(o, (p0 & 0xFFFFFF) | p1 << 24);
        Store32(o + 4, (p1 >> 8 & 0xFFFF) | p2 << 16);
        Store32(o + 8, (p2 >> 16 & 0xFF) | p3 << 8);
    }
    for (; x < width; ++x, b += 4, o += 3) o[0] = b[0], o[1] = b[1], o[2] = b[2];
}

void EncodeRow32(const PixelBGR* in, uint8_t* out, int width) {
    const auto* i = reinterpret_cast<const uint8_t*>(in);
    int x = 0;
    for (; x + 4 <= width; x += 4, i += 12, out += 16) {
        const uint32_t w0 = Load32(i), w1 = Load32(i + 4), w2 = Load32(i + 8);
        Store32(out, w0 & 0xFFFFFF);  // the fourth byte stays 0
        Store32(out + 4, (w0 >> 24 | w1 << 8) & 0xFFFFFF);
        Store32(out + 8, (w1 >> 16 | w2 << 16) & 0xFFFFFF);
        Store32(out + 12, w2 >> 8);
    }
    for (; x < width; ++x, i += 3, out += 4) out[0] = i[0], out[1] = i[1], out[2] = i[2], out[3] = 0;
}

template <bool Mirrored>
void WritePixels(PictureBox& box, int16_t depth, PixelArray& pixels, const char* routine) {
    const int width = Int16(pixels.width(), routine);
    const int height = Int16(pixels.height(), routine);
    int rowBytes = Int16(int64_t{width} * BytesPerPixel(depth), routine);
    if (rowBytes % 2 != 0) rowBytes = Int16(rowBytes + 1, routine);
    // Every byte of a row is written below but the fill after the pixels, which is zeroed there.
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    const int pixelBytes = width * BytesPerPixel(depth);
    const auto column = [width](int x) { return Mirrored ? width - 1 - x : x; };

    // At 8 bits every pixel goes through the palette's nearest entry; a preview has two colours, so the
    // last answer is kept.
    const LogicalPalette* palette = box.palette();
    uint32_t lastColour = 0xFFFFFFFF;
    uint8_t lastIndex = 0;

    for (int y = 0; y < height; ++y) {
        PixelBGR* in = pixels.row(y);
        uint8_t* out = buffer.get() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        std::memset(out + pixelBytes, 0, static_cast<size_t>(rowBytes - pixelBytes));
        switch (depth) {
        case 8:
            for (int x = 0; x < width; ++x) {
                const uint32_t colour = RGB(in[x].Red, in[x].Green, in[x].Blue) | kPaletteRelative;
                if (colour != lastColour) {
                    // Without a palette the platform answers CLR_INVALID, whose low byte is 255.
                    lastIndex = palette ? static_cast<uint8_t>(palette->GetNearestPaletteIndex(colour)) : 255;
                    lastColour = colour;
                }
                out[column(x)] = lastIndex;
            }
            break;
        case 15:
        case 16:
            for (int x = 0; x < width; ++x) {
                PixelBGR& p = in[x];
                const uint8_t greenMax = depth == 15 ? 31 : 63;
                p.Red = std::min<uint8_t>(p.Red, 31);
                p.Green = std::min(p.Green, greenMax);
                p.Blue = std::min<uint8_t>(p.Blue, 31);
                const unsigned w = depth == 15 ? (p.Red * 32u + p.Green) * 32u + p.Blue
                                               : (p.Red * 64u + p.Green) * 32u + p.Blue;
                out[2 * column(x)] = static_cast<uint8_t>(w);
                out[2 * column(x) + 1] = static_cast<uint8_t>(w >> 8);
            }
            break;
        case 24:
            if constexpr (!Mirrored) {
                std::memcpy(out, in, static_cast<size_t>(width) * 3);
            } else {
                for (int x = 0; x < width; ++x) {
                    uint8_t* o = out + 3 * column(x);
                    o[0] = in[x].Blue, o[1] = in[x].Green, o[2] = in[x].Red;
                }
            }
            break;
        case 32:
            if constexpr (!Mirrored) {
                EncodeRow32(in, out, width);
            } else {
                for (int x = 0; x < width; ++x) {
                    uint8_t* o = out + 4 * column(x);
                    o[0] = in[x].Blue, o[1] = in[x].Green, o[2] = in[x].Red, o[3] = 0;
                }
            }
            break;
        default: break;
        }
    }
    box.image().SetBitmapBits(static_cast<int32_t>(size), buffer.get());
    box.Refresh();
}

}  // namespace

void GetBitmapPixels(PictureBox& box, PixelArray& pixels, int16_t& depth) {
    const BitmapRecord bm = box.image().GetObject();
    depth = static_cast<int16_t>(bm.bmBitsPixel);
    if (depth == 16) depth = Probe16(box);
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) InvalidDepth(depth);

    const char* routine = "GetBitmapPixels";
    const int rowBytes = Int16(bm.bmWidthBytes, routine);
    const int width = Int16(bm.bmWidth, routine);
    const int height = Int16(bm.bmHeight, routine);
    // What the bitmap does not deliver stays 0.
    const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
    const std::unique_ptr<uint8_t[]> bits(new uint8_t[size]);
    const auto read = static_cast<size_t>(box.image().GetBitmapBits(static_cast<int32_t>(size), bits.get()));
    std::memset(bits.get() + read, 0, size - read);
    pixels.ReDim(width, height);

    // The bits were read before the palette match; they are decoded through the matched palette.
    std::array<PaletteEntry, 256> palette{};
    if (depth == 8) {
        MatchColorPalette(box);
        box.palette()->GetPaletteEntries(0, 256, palette.data());
    }

    for (int y = 0; y < height; ++y) {
        const uint8_t* b = bits.get() + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        PixelBGR* out = pixels.row(y);
        switch (depth) {
        case 8:
            for (int x = 0; x < width; ++x) {
                const PaletteEntry& e = palette[b[x]];
                out[x] = {e.peBlue, e.peGreen, e.peRed};
            }
            break;
        case 15:
            for (int x = 0; x < width; ++x) {
                const unsigned w = b[2 * x] + 256u * b[2 * x + 1];
                out[x] = {static_cast<uint8_t>(w % 32), static_cast<uint8_t>(w / 32 % 32),
                          static_cast<uint8_t>(w / 1024 % 32)};  // bit 15 means nothing here
            }
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                const unsigned w = b[2 * x] + 256u * b[2 * x + 1];
                out[x] = {static_cast<uint8_t>(w % 32), static_cast<uint8_t>(w / 32 % 64),
                          static_cast<uint8_t>(w / 2048)};
            }
            break;
        case 24: std::memcpy(out, b, static_cast<size_t>(width) * 3); break;
        case 32: DecodeRow32(b, out, width); break;
        default: break;
        }
    }
}

void SetBitmapPixels(PictureBox& box, int16_t depth, PixelArray& pixels) {
    WritePixels<false>(box, depth, pixels, "SetBitmapPixels");
}

void SetBitmapPixelsMirrored(PictureBox& box, int16_t depth, PixelArray& pixels) {
    WritePixels<true>(box, depth, pixels, "SetBitmapPixelsMirrored");
}

void MatchColorPalette(PictureBox& box) {
    DisplayDevice& dc = box.display();
    box.ZOrder();
    dc.RealizePalette(box.palette());

    const int n = std::clamp(dc.sizePalette(), 0, 256);
    const int r = dc.numReserved();
    const int lowLast = std::clamp(r / 2 - 1, -1, 255);
    const int highFirst = std::clamp(n - r / 2, 0, 256);

    std::array<PaletteEntry, 256> system{};
    dc.GetSystemPaletteEntries(0, n, system.data());

    LogicalPalette* palette = box.palette();
    if (!palette || !palette->ResizePalette(n))
        throw DDBError(kErrPaletteMatch, "DDBHelper.MatchColorPalette", "Error matching bitmap palette");

    // First every free entry black and uncollapsible, so that the second pass finds them all free.
    std::array<PaletteEntry, 256> table{};
    for (int i = 0; i <= lowLast; ++i) table[static_cast<size_t>(i)] = system[static_cast<size_t>(i)];
    for (int i = lowLast + 1; i < highFirst; ++i) table[static_cast<size_t>(i)] = {0, 0, 0, PC_NOCOLLAPSE};
    for (int i = highFirst; i < 256; ++i) table[static_cast<size_t>(i)] = system[static_cast<size_t>(i)];
    palette->SetPaletteEntries(0, n, table.data());

    for (int i = lowLast + 1; i < highFirst; ++i) {
        table[static_cast<size_t>(i)] = system[static_cast<size_t>(i)];
        table[static_cast<size_t>(i)].peFlags = PC_NOCOLLAPSE;
    }
    if (highFirst - lowLast - 1 > 0)
        palette->SetPaletteEntries(lowLast + 1, highFirst - lowLast - 1, table.data() + lowLast + 1);
    dc.RealizePalette(palette);
}

}  // namespace Module2

}  // namespace program
