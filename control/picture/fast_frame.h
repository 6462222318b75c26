// The frame straight from a decoded picture's rows, without a canvas: each canvas row is judged on or
// off as it is needed and packed at once. Placement and squeezing are those of BitmapToFrame (the
// canvas path), which stays the reference every fast reader is compared with.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/frame_layout.h"
#include "picture/raster.h"

namespace jbx::picture {

// What a fast reader made of a file: a frame, a refusal (the file cannot be read, or its data ends
// before its last row), or a kind it leaves to the generic decoders.
enum class FastResult { Done, Refused, Declined };

// Memory the fast readers keep from one load to the next.
struct FrameScratch {
    std::vector<uint32_t> rowA, rowB, rowC;
    std::vector<uint32_t> pixels;  // a decoded picture
    std::vector<uint8_t> indices;  // a decoded palette picture
    std::vector<uint8_t> codes;    // its compressed data, joined
    std::vector<uint32_t> window;  // rows of a file read as it streams
    std::vector<uint8_t> frame;    // a frame made before it is known to be whole
    std::vector<FrameScratch> bands;  // for the helpers that make bands of one frame side by side
};

// A decoded picture, row by row (row 0 at the top).
class RowSource {
public:
    RowSource(int width, int height, PixelOrder order) : width_(width), height_(height), order_(order) {}
    virtual ~RowSource() = default;

    int width() const { return width_; }
    int height() const { return height_; }
    PixelOrder order() const { return order_; }

    // Row y as 32-bit pixels in order(); may be written to `scratch` (width() words) and returned.
    virtual const uint32_t* Pixels(int y, uint32_t* scratch) const = 0;
    // Row y judged on (1) or off (0) into on[0 .. width()); by default from Pixels.
    virtual void OnOff(int y, uint8_t* on, uint32_t* scratch) const;
    // The AND of rows [first, end) as 32-bit pixels in order(), in `scratch` or `acc` (width() words
    // each) or the source's own memory; by default from Pixels. The AND works on the raw pixels, so it
    // is the same in either byte order.
    virtual const uint32_t* AndOfRows(int first, int end, uint32_t* scratch, uint32_t* acc) const;
    // True when the rows are cheapest read from the bottom up (a bottom-up file as it streams).
    virtual bool bottomUp() const { return false; }

private:
    int width_;
    int height_;
    PixelOrder order_;
};

// Places the picture as BitmapToFrame does and packs it into the kBytes at `target`; or only the
// frame rows [firstRow, endRow), touching no other.
void RenderFrame(const RowSource& source, uint8_t* target, bool mirror, FrameScratch& scratch, int firstRow = 0,
                 int endRow = frame::kHeight);

}  // namespace jbx::picture
