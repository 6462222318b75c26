/*
 * Keeps pictures as raw rows at a display's depth and turns them back into pictures. At 8 bits
 * PictureBox::LoadPicture first has DisplayDevice place the picture's colours in the system
 * palette, since the bitmap's bytes are indexes into it. Picture, Point and PSet use that same
 * system palette, so a later change to it changes what the stored bytes show. The picture's own
 * LogicalPalette is kept beside the image and takes no part in decoding.
 */
#include "core/device_bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace program {

// ---- LogicalPalette ----

bool LogicalPalette::ResizePalette(int entries) {
    // Entries added by growing start as black without flags; shrinking drops those at the end. A
    // refused count leaves the palette as it was.
    if (entries < 1 || entries > 1024) return false;
    entries_.resize(static_cast<size_t>(entries));
    return true;
}

int LogicalPalette::SetPaletteEntries(int start, int count, const PaletteEntry* source) {
    if (start < 0 || count < 0 || start >= size()) return 0;
    // A run past the end is cut short: start 250 with count 10 in 256 entries handles 6.
    const int n = std::min(count, size() - start);
    std::copy_n(source, n, entries_.begin() + start);
    return n;
}

int LogicalPalette::GetPaletteEntries(int start, int count, PaletteEntry* dest) const {
    if (start < 0 || count < 0 || start >= size()) return 0;
    const int n = std::min(count, size() - start);
    std::copy_n(entries_.begin() + start, n, dest);
    return n;
}

// Squared distance over the three channels, at most 3 x 255 x 255 = 195,075, so int is enough. An
// empty palette also gives 0, which is then no valid index.
int LogicalPalette::GetNearestPaletteIndex(uint32_t colour) const {
    const int red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < size(); ++i) {
        const PaletteEntry& e = entries_[static_cast<size_t>(i)];
        const int dr = e.peRed - red, dg = e.peGreen - green, db = e.peBlue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index when several entries are equally close.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// ---- DisplayDevice ----

namespace {

// The twenty colours a palette display reserves, ten at each end.
constexpr std::array<PaletteEntry, 10> kLowReserved{{{0, 0, 0, 0}, {128, 0, 0, 0}, {0, 128, 0, 0},
    {128, 128, 0, 0}, {0, 0, 128, 0}, {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}}};
constexpr std::array<PaletteEntry, 10> kHighReserved{{{255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 0, 0}, {0, 0, 255, 0},
    {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}}};

std::vector<PaletteEntry> DefaultSystemPalette() {
    std::vector<PaletteEntry> palette(256);
    std::copy(kLowReserved.begin(), kLowReserved.end(), palette.begin());
    std::copy(kHighReserved.begin(), kHighReserved.end(), palette.end() - 10);
    // The free entries: a 6 x 6 x 6 colour cube, then a grey ramp.
    size_t i = 10;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[i++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                static_cast<uint8_t>(b * 51), 0};
    // The 216 cube colours end at entry 225, so k runs from 1 to 20 and the greys from 12 to 240
    // in entries 226 to 245.
    for (int k = 1; i < 246; ++i, ++k) {
        const auto grey = static_cast<uint8_t>(k * 12);
        palette[i] = {grey, grey, grey, 0};
    }
    return palette;
}

}  // namespace

DisplayDevice::DisplayDevice(int depth, Rgb16Layout layout)
    : depth_(depth), layout_(layout), system_(DefaultSystemPalette()) {}

void DisplayDevice::setPaletteGeometry(int size, int reserved) {
    system_.resize(static_cast<size_t>(std::clamp(size, 0, 256)));
    reserved_ = std::clamp(reserved, 0, size);
}

int DisplayDevice::GetSystemPaletteEntries(int start, int count, PaletteEntry* dest) const {
    const int size = static_cast<int>(system_.size());
    if (start < 0 || count < 0 || start >= size) return 0;
    const int n = std::min(count, size - start);
    std::copy_n(system_.begin() + start, n, dest);
    return n;
}

// Returns how many system entries were changed. realized_ counts the call even when there is no
// palette or the display is not at 8 bits.
int DisplayDevice::RealizePalette(const LogicalPalette* palette) {
    ++realized_;
    if (!palette || depth_ != 8) return 0;
    // Colours the system palette lacks take the free entries between the reserved blocks, in order;
    // a palette whose colours are all there (a matched one) changes nothing.
    const int size = static_cast<int>(system_.size());
    // With 256 entries and 20 reserved, the free ones run from 10 to 245, room for 236 new
    // colours. Each call starts again at the first, so it overwrites what an earlier palette put
    // there.
    int next = reserved_ / 2;
    const int end = size - reserved_ / 2;
    int mapped = 0;
    for (const PaletteEntry& e : palette->entries()) {
        if (next >= end) break;
        const PaletteEntry colour{e.peRed, e.peGreen, e.peBlue, 0};
        // The search also sees colours placed earlier in this call, so a missing colour listed
        // twice in a row takes one entry. Flags are not compared.
        const bool present = std::any_of(system_.begin(), system_.end(), [&](const PaletteEntry& s) {
            return s.peRed == colour.peRed && s.peGreen == colour.peGreen && s.peBlue == colour.peBlue;
        });
        if (present) continue;
        system_[static_cast<size_t>(next++)] = colour;
        ++mapped;
    }
    return mapped;
}

// ---- DeviceBitmap ----

DeviceBitmap::DeviceBitmap(int32_t width, int32_t height, uint16_t bitsPixel) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Bits are rounded up to whole 16-bit words: 3 pixels at 24 bits are 72 bits, so 5 words or 10
    // bytes. The product is taken in 64 bits so that it cannot overflow before the limit is
    // checked.
    const int64_t widthBytes = (int64_t{width} * bitsPixel + 15) / 16 * 2;
    if (widthBytes > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
    record_ = {0, width, height, static_cast<int32_t>(widthBytes), 1, bitsPixel};
    bits_.assign(static_cast<size_t>(widthBytes) * static_cast<size_t>(height), 0);
}

int32_t DeviceBitmap::GetBitmapBits(int32_t count, void* dest) const {
    // A negative count copies nothing, and a large one is held to the bytes there are, row padding
    // included.
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), bits_.size()));
    if (n > 0) std::memcpy(dest, bits_.data(), static_cast<size_t>(n));
    return n;
}

int32_t DeviceBitmap::SetBitmapBits(int32_t count, const void* source) {
    const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(count, 0)), bits_.size()));
    if (n > 0) std::memcpy(bits_.data(), source, static_cast<size_t>(n));
    return n;
}

// ---- PictureBox ----

namespace {

// The top bits are repeated in the low ones so that full scale stays full scale: 31 gives 248 + 7
// = 255, 16 gives 128 + 4 = 132. The upper five bits are still v, so Encode16 gets the same value
// back.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// Drops the low bits of each channel. Pure red is 0x7C00 in 5-5-5, where bit 15 stays 0, and
// 0xF800 in 5-6-5.
uint16_t Encode16(uint32_t colour, Rgb16Layout layout) {
    const unsigned red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
    return layout == Rgb16Layout::Rgb555
               ? static_cast<uint16_t>((red >> 3) << 10 | (green >> 3) << 5 | blue >> 3)
               : static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

uint32_t Decode16(uint16_t w, Rgb16Layout layout) {
    if (layout == Rgb16Layout::Rgb555)
        return RGB(Expand5(w >> 10 & 31), Expand5(w >> 5 & 31), Expand5(w & 31));
    return RGB(Expand5(w >> 11 & 31), Expand6(w >> 5 & 63), Expand5(w & 31));
}

// On a little-endian machine these formats order their bytes as the device rows do, so whole rows
// can be copied without touching single pixels.
QImage::Format FormatFor(int depth, Rgb16Layout layout) {
    switch (depth) {
    case 16: return layout == Rgb16Layout::Rgb555 ? QImage::Format_RGB555 : QImage::Format_RGB16;
    case 24: return QImage::Format_BGR888;
    default: return QImage::Format_RGB32;
    }
}

}  // namespace

void PictureBox::LoadPicture(const QImage& picture) {
    const int depth = display_.depth();
    DeviceBitmap bitmap(picture.width(), picture.height(), static_cast<uint16_t>(depth));
    std::optional<LogicalPalette> palette;
    const auto rowBytes = static_cast<size_t>(bitmap.GetObject().bmWidthBytes);
    if (depth == 8) {
        // The picture's palette is realized first; the bitmap then holds system palette indexes, as a
        // palette display's bitmaps do.
        if (picture.format() == QImage::Format_Indexed8 || picture.format() == QImage::Format_Mono ||
            picture.format() == QImage::Format_MonoLSB) {
            std::vector<PaletteEntry> entries;
            for (QRgb c : picture.colorTable())
                entries.push_back({static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)),
                                   static_cast<uint8_t>(qBlue(c)), 0});
            palette.emplace(std::move(entries));
            display_.RealizePalette(&*palette);
        }
        // This copy must be taken after the realization, or the picture's new colours would be
        // missing from the search.
        const LogicalPalette system(display_.systemPalette());
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        QRgb last = 0;
        // The palette is searched only when a pixel's colour differs from the one before. The pair
        // starts as black with black's index, so the first pixel needs no special case.
        uint8_t lastIndex = static_cast<uint8_t>(system.GetNearestPaletteIndex(0));
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                if ((in[x] & 0xFFFFFF) != last) {
                    last = in[x] & 0xFFFFFF;
                    lastIndex = static_cast<uint8_t>(system.GetNearestPaletteIndex(RGB(qRed(last), qGreen(last), qBlue(last))));
                }
                bitmap.row(y)[x] = lastIndex;
            }
        }
    } else if (depth == 16 || depth == 24 || depth == 32) {
        const QImage converted = picture.convertToFormat(FormatFor(depth, display_.layout()));
        if (converted.isNull() && !picture.isNull()) throw std::bad_alloc();
        // QImage pads rows to 4 bytes, the device to 2: 3 pixels at 24 bits take 12 and 10. The
        // smaller size still covers all the pixels.
        const size_t n = std::min(rowBytes, static_cast<size_t>(converted.bytesPerLine()));
        for (int y = 0; y < converted.height(); ++y) std::memcpy(bitmap.row(y), converted.constScanLine(y), n);
    }
    // The members change only here, so a throw above leaves the old image and palette in place,
    // though the system palette may already hold the new picture's colours.
    image_ = std::move(bitmap);
    palette_ = std::move(palette);
}

QImage PictureBox::Picture() const {
    const BitmapRecord record = image_.GetObject();
    const int depth = record.bmBitsPixel;
    const int width = record.bmWidth, height = record.bmHeight;
    if (depth == 8) {
        QImage picture(width, height, QImage::Format_Indexed8);
        if (picture.isNull()) return picture;
        const std::vector<PaletteEntry>& entries = display_.systemPalette();
        // All 256 indexes get a colour, black past the end of a shorter system palette, so no
        // stored byte points outside the table.
        QList<QRgb> table(256, qRgb(0, 0, 0));
        for (size_t i = 0; i < std::min<size_t>(entries.size(), 256); ++i)
            table[static_cast<qsizetype>(i)] = qRgb(entries[i].peRed, entries[i].peGreen, entries[i].peBlue);
        picture.setColorTable(table);
        for (int y = 0; y < height; ++y) std::memcpy(picture.scanLine(y), image_.row(y), static_cast<size_t>(width));
        return picture;
    }
    if (depth != 16 && depth != 24 && depth != 32) return QImage();
    QImage picture(width, height, FormatFor(depth, display_.layout()));
    if (picture.isNull()) return picture;
    const size_t n = std::min(static_cast<size_t>(record.bmWidthBytes), static_cast<size_t>(picture.bytesPerLine()));
    for (int y = 0; y < height; ++y) {
        std::memcpy(picture.scanLine(y), image_.row(y), n);
        if (depth == 32) {
            // The fourth byte of a device pixel means nothing; the picture wants it opaque.
            auto* p = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < width; ++x) p[x] |= 0xFF000000u;
        }
    }
    return picture;
}

// The 0 for a point outside, or for an index beyond the system palette, cannot be told from black.
uint32_t PictureBox::Point(int x, int y) const {
    const BitmapRecord record = image_.GetObject();
    if (x < 0 || y < 0 || x >= record.bmWidth || y >= record.bmHeight) return 0;
    const uint8_t* p = image_.row(y);
    switch (record.bmBitsPixel) {
    case 8: {
        const std::vector<PaletteEntry>& entries = display_.systemPalette();
        const size_t index = p[x];
        if (index >= entries.size()) return 0;
        return RGB(entries[index].peRed, entries[index].peGreen, entries[index].peBlue);
    }
    case 16: return Decode16(static_cast<uint16_t>(p[2 * x] | p[2 * x + 1] << 8), display_.layout());
    case 24: return RGB(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    case 32: return RGB(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
    default: return 0;
    }
}

// Points outside are ignored. The casts drop the colour's top byte, so a flag there does not reach
// the pixel.
void PictureBox::PSet(int x, int y, uint32_t colour) {
    const BitmapRecord record = image_.GetObject();
    if (x < 0 || y < 0 || x >= record.bmWidth || y >= record.bmHeight) return;
    uint8_t* p = image_.row(y);
    const auto red = static_cast<uint8_t>(colour), green = static_cast<uint8_t>(colour >> 8),
               blue = static_cast<uint8_t>(colour >> 16);
    switch (record.bmBitsPixel) {
    case 8:
        // The index of the nearest system colour is stored, so Point may read back another colour
        // than the one set.
        p[x] = static_cast<uint8_t>(LogicalPalette(display_.systemPalette()).GetNearestPaletteIndex(colour));
        break;
    case 16: {
        const uint16_t w = Encode16(colour, display_.layout());
        p[2 * x] = static_cast<uint8_t>(w);
        p[2 * x + 1] = static_cast<uint8_t>(w >> 8);
        break;
    }
    case 24: p[3 * x] = blue, p[3 * x + 1] = green, p[3 * x + 2] = red; break;
    // The fourth byte keeps its old value; Picture sets its own copy to opaque.
    case 32: p[4 * x] = blue, p[4 * x + 1] = green, p[4 * x + 2] = red; break;
    default: break;
    }
}

}  // namespace program
