// A small raster layer for the frame canvas: pixels are read as colour values R + 256*G + 65536*B
// (red in the lowest byte), filled, copied and resized as the platform's memory device contexts do it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace jbx::picture {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kColourMask = 0x00FFFFFF;

constexpr uint32_t ColourValue(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}

// How a raster's 32-bit pixels hold their colour; the top byte is never part of it.
enum class PixelOrder {
    ColourValue,  // 0x..BBGGRR, the canvas's own
    Argb,         // 0xAARRGGBB, as decoders deliver pictures
};

constexpr uint32_t ToColourValue(uint32_t pixel, PixelOrder order) {
    return order == PixelOrder::ColourValue ? pixel & kColourMask
                                            : (pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16;
}

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A block of pixels, rows top first, either owned or lent by whoever holds the memory (a decoded
// picture). Owned rasters hold colour values and can be drawn on; a fresh one is black (all zero), as
// a new compatible bitmap is.
class Raster {
public:
    Raster() = default;
    // Throws std::bad_alloc when the pixels cannot be had; negative sizes count as empty.
    Raster(int width, int height);
    // For a raster whose every pixel the caller writes at once: skips the black fill.
    static Raster Uninitialised(int width, int height);
    // Pixels held elsewhere; `keep` keeps them alive as long as the raster. `stride` is in pixels.
    static Raster View(int width, int height, ptrdiff_t stride, const uint32_t* pixels, PixelOrder order,
                       std::shared_ptr<const void> keep);

    Raster(Raster&&) noexcept = default;
    Raster& operator=(Raster&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    PixelOrder order() const { return order_; }
    bool writable() const { return owned_ != nullptr; }

    // Raw pixels in the raster's order; only an owned raster's rows are written.
    uint32_t* row(int y) { return owned_.get() + static_cast<ptrdiff_t>(y) * stride_; }
    const uint32_t* row(int y) const { return pixels_ + static_cast<ptrdiff_t>(y) * stride_; }

    // The colour value of a pixel; 0 outside the raster.
    uint32_t pixel(int x, int y) const;
    // Stores a colour value; ignored outside the raster and on a view.
    void setPixel(int x, int y, uint32_t colour);

private:
    Raster(int width, int height, bool zero);

    int width_ = 0;
    int height_ = 0;
    ptrdiff_t stride_ = 0;
    PixelOrder order_ = PixelOrder::ColourValue;
    const uint32_t* pixels_ = nullptr;
    std::unique_ptr<uint32_t[]> owned_;
    std::shared_ptr<const void> keep_;
};

// The drawing operations draw on owned rasters and leave views alone.

// Sets the part of `rect` that lies on the raster to white.
void FillWhite(Raster& target, const Rect& rect);
void FillWhite(Raster& target);

// Copies `source` at its own size with its top-left corner at (x, y); what falls off the target is
// dropped.
void Copy(Raster& target, int x, int y, const Raster& source);

// Resizes `source` onto `dest` (clipped to the target). Each axis on its own: when it shrinks, a
// destination pixel takes the bitwise AND of the colour values of every source pixel that falls on
// it, so thin dark lines survive; when it grows, source pixels are repeated.
void Stretch(Raster& target, const Rect& dest, const Raster& source);

}  // namespace jbx::picture
