// Module2: moves the pixels of a picture box's persistent image between the bitmap at the display's depth
// and a two-dimensional array of PixelBGR records, and prepares the picture's palette on a palette
// display. The routines raise DDBError and catch nothing; the caller's handler decides.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device_bitmap.h"

namespace program {

// One pixel, the bitmap's own channel values: 0 to 255 at 8, 24 and 32 bits; 0 to 31 at 15 bits; at 16
// bits 0 to 31 for blue and red and 0 to 63 for green.
struct PixelBGR {
    uint8_t Blue = 0;
    uint8_t Green = 0;
    uint8_t Red = 0;
    bool operator==(const PixelBGR&) const = default;
};
static_assert(sizeof(PixelBGR) == 3, "a row of pixels is width x 3 contiguous bytes");

// Two dimensions with lower bounds 0: the column x first, the row y second; columns lie fastest, so a
// row is width x 3 contiguous bytes in blue, green, red order.
class PixelArray {
public:
    PixelArray() = default;
    PixelArray(int width, int height) { ReDim(width, height); }
    // Sizes the array anew, every value 0; what it held is discarded.
    void ReDim(int width, int height);

    int width() const { return width_; }    // upper bound of the first dimension + 1
    int height() const { return height_; }  // upper bound of the second dimension + 1
    PixelBGR& operator()(int x, int y) { return pixels_[Index(x, y)]; }
    const PixelBGR& operator()(int x, int y) const { return pixels_[Index(x, y)]; }
    PixelBGR* row(int y) { return pixels_.data() + Index(0, y); }
    const PixelBGR* row(int y) const { return pixels_.data() + Index(0, y); }
    bool operator==(const PixelArray&) const = default;

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x); }

    int width_ = 0;
    int height_ = 0;
    std::vector<PixelBGR> pixels_;
};

// An error raised by the routines, with the number, source and description the caller sees.
class DDBError : public std::runtime_error {
public:
    DDBError(int32_t errorNumber, std::string errorSource, std::string errorDescription)
        : std::runtime_error(errorDescription), number(errorNumber), source(std::move(errorSource)),
          description(std::move(errorDescription)) {}
    int32_t number;
    std::string source;
    std::string description;
};

constexpr int32_t kObjectErrorBase = -2147221504;                  // 0x80040000
constexpr int32_t kErrInvalidDepth = kObjectErrorBase + 1001;      // 0x800403E9
constexpr int32_t kErrPaletteMatch = kObjectErrorBase + 1002;      // 0x800403EA
constexpr int32_t kErrOverflow = 6;                                // a 16-bit quantity above 32,767

namespace Module2 {

// Fills the array from the bitmap and reports its depth: 8, 15 (a 16-bit bitmap in 5-5-5 layout), 16,
// 24 or 32. The depth is written as soon as the bitmap record is read, also when an error follows.
void GetBitmapPixels(PictureBox& box, PixelArray& pixels, int16_t& depth);
// Writes the array back at the depth GetBitmapPixels gave, straight or with every row reversed. At 15
// and 16 bits channels above their maximum are set to it in the caller's array.
void SetBitmapPixels(PictureBox& box, int16_t depth, PixelArray& pixels);
void SetBitmapPixelsMirrored(PictureBox& box, int16_t depth, PixelArray& pixels);
// Gives the shown picture's palette the system palette's colours between the reserved entries.
void MatchColorPalette(PictureBox& box);

}  // namespace Module2

}  // namespace program
