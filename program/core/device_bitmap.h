// A stand-in for the display's device-dependent bitmaps and palettes, which Linux does not have: a
// picture box's persistent image is a block of raw rows at the display's depth, exchanged as the
// platform's bitmap-bits calls exchange them, with a palette at 8 bits per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QImage>

namespace program {

// The two layouts a 16-bit display can have; the bitmap record reports both as 16 bits.
enum class Rgb16Layout { Rgb555, Rgb565 };

// The system's bitmap description (what GetObjectA fills for a bitmap).
struct BitmapRecord {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;  // always even: rows are whole 16-bit words
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 0;
};

// Colour values as the platform's drawing calls use them: red in the lowest byte, blue in the third.
constexpr uint32_t RGB(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}
constexpr uint32_t kPaletteRelative = 0x02000000;  // the PALETTERGB flag

struct PaletteEntry {
    uint8_t peRed = 0;
    uint8_t peGreen = 0;
    uint8_t peBlue = 0;
    uint8_t peFlags = 0;
    bool operator==(const PaletteEntry&) const = default;
};
constexpr uint8_t PC_NOCOLLAPSE = 4;

// A logical palette, the one a shown picture carries.
class LogicalPalette {
public:
    explicit LogicalPalette(std::vector<PaletteEntry> entries = {}) : entries_(std::move(entries)) {}
    int size() const { return static_cast<int>(entries_.size()); }
    const std::vector<PaletteEntry>& entries() const { return entries_; }

    // The platform calls' contracts: counts of entries handled, 0 on failure.
    bool ResizePalette(int entries);
    int SetPaletteEntries(int start, int count, const PaletteEntry* source);
    int GetPaletteEntries(int start, int count, PaletteEntry* dest) const;
    // The entry closest to the colour (its low three bytes; the palette-relative flag is ignored).
    int GetNearestPaletteIndex(uint32_t colour) const;

private:
    std::vector<PaletteEntry> entries_;
};

// What a picture box's device context tells about the display.
class DisplayDevice {
public:
    // `depth` 8, 16, 24 or 32 (1 and 4 for the old displays); `layout` matters only at 16.
    explicit DisplayDevice(int depth = 32, Rgb16Layout layout = Rgb16Layout::Rgb565);
    int depth() const { return depth_; }
    Rgb16Layout layout() const { return layout_; }

    // SIZEPALETTE and NUMRESERVED; 0 on displays without a palette.
    int sizePalette() const { return depth_ == 8 ? static_cast<int>(system_.size()) : 0; }
    int numReserved() const { return depth_ == 8 ? reserved_ : 0; }
    void setPaletteGeometry(int size, int reserved);

    int GetSystemPaletteEntries(int start, int count, PaletteEntry* dest) const;
    std::vector<PaletteEntry>& systemPalette() { return system_; }
    const std::vector<PaletteEntry>& systemPalette() const { return system_; }
    // Puts the palette's colours that the system palette lacks into its free entries.
    int RealizePalette(const LogicalPalette* palette);
    int realizeCount() const { return realized_; }

private:
    int depth_;
    Rgb16Layout layout_;
    int reserved_ = 20;
    std::vector<PaletteEntry> system_;
    int realized_ = 0;
};

// The bitmap behind a picture box's persistent image.
class DeviceBitmap {
public:
    DeviceBitmap() = default;
    // Rows at `bitsPixel`, zero-filled. Throws std::bad_alloc when the rows cannot be had.
    DeviceBitmap(int32_t width, int32_t height, uint16_t bitsPixel);

    BitmapRecord GetObject() const { return record_; }
    // Raw rows top first, bmWidthBytes each; what does not fit is not copied. Results are byte counts.
    int32_t GetBitmapBits(int32_t count, void* dest) const;
    int32_t SetBitmapBits(int32_t count, const void* source);

    uint8_t* row(int y) { return bits_.data() + static_cast<size_t>(y) * record_.bmWidthBytes; }
    const uint8_t* row(int y) const { return bits_.data() + static_cast<size_t>(y) * record_.bmWidthBytes; }
    const std::vector<uint8_t>& bits() const { return bits_; }

private:
    BitmapRecord record_;
    std::vector<uint8_t> bits_;
};

// The hidden work picture box: a persistent image on a display, the picture's palette, and the few
// window operations that the pixel routines use.
class PictureBox {
public:
    explicit PictureBox(DisplayDevice display = DisplayDevice()) : display_(std::move(display)) {}

    DisplayDevice& display() { return display_; }
    DeviceBitmap& image() { return image_; }
    // The shown picture's palette; none for a picture that has none.
    LogicalPalette* palette() { return palette_ ? &*palette_ : nullptr; }
    void setPalette(std::optional<LogicalPalette> palette) { palette_ = std::move(palette); }

    // Takes a decoded picture at the display's depth. At 8 bits a picture with a colour table keeps it as
    // its palette (realized into the system palette); any other has none; the bitmap holds system
    // palette indexes either way. Throws std::bad_alloc.
    void LoadPicture(const QImage& picture);
    // The persistent image as a picture, to be shown.
    QImage Picture() const;

    // The colour of one point and setting it, in the display's own encoding (so a 5-bit channel reads
    // back as it was set, and 8-bit points are system palette colours); points outside read 0.
    uint32_t Point(int x, int y) const;
    void PSet(int x, int y, uint32_t colour);

    // Window operations: bring to front, redraw. A host window listens.
    void ZOrder() { ++zOrders_; }
    void Refresh() { if (onRefresh) onRefresh(); }
    int zOrderCount() const { return zOrders_; }

    std::function<void()> onRefresh;

private:
    DisplayDevice display_;
    DeviceBitmap image_;
    std::optional<LogicalPalette> palette_;
    int zOrders_ = 0;
};

}  // namespace program
