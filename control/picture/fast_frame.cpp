#include "picture/fast_frame.h"

#include <cstring>

#include "picture/frame_layout.h"
#include "picture/pixel_rows.h"

namespace jbx::picture {

using frame::kHeight;
using frame::kWidth;

void RowSource::OnOff(int y, uint8_t* on, uint32_t* scratch) const {
    const uint32_t* pixels = Pixels(y, scratch);
    if (order_ == PixelOrder::Argb) {
        rows::OnFromArgb(pixels, width_, on);
    } else {
        rows::OnFromColourValues(pixels, width_, on);
    }
}

const uint32_t* RowSource::AndOfRows(int first, int end, uint32_t* scratch, uint32_t* acc) const {
    const uint32_t* row = Pixels(first, scratch);
    if (end - first == 1) return row;
    std::memcpy(acc, row, static_cast<size_t>(width_) * sizeof *acc);
    for (int y = first + 1; y < end; ++y) rows::AndInto(acc, Pixels(y, scratch), width_);
    return acc;
}

namespace {

// Shrinking src onto dest along one axis: source s lands on floor(s * dest / src), so destination d
// takes [ceil(d * src / dest), ceil((d + 1) * src / dest)). `ratio` is src / dest when that is whole.
struct Shrink {
    int ratio = 0;
    std::vector<int> begin;  // dest + 1 entries; the last is src

    Shrink(int src, int dest) : begin(static_cast<size_t>(dest) + 1) {
        const int64_t s = src, n = dest;
        if (src % dest == 0) ratio = src / dest;
        for (int64_t d = 0; d <= n; ++d) begin[d] = static_cast<int>((d * s + n - 1) / n);
    }
};

void Threshold(const uint32_t* pixels, int count, PixelOrder order, uint8_t* on) {
    if (order == PixelOrder::Argb) {
        rows::OnFromArgb(pixels, count, on);
    } else {
        rows::OnFromColourValues(pixels, count, on);
    }
}

void ShrinkColumns(const uint32_t* in, const Shrink& xs, int count, uint32_t* out) {
    if (xs.ratio) {
        rows::AndGroups(in, xs.ratio, count, out);
        return;
    }
    for (int c = 0; c < count; ++c) {
        uint32_t value = in[xs.begin[c]];
        for (int sx = xs.begin[c] + 1; sx < xs.begin[c + 1]; ++sx) value &= in[sx];
        out[c] = value;
    }
}

void Grow(std::vector<uint32_t>& row, size_t count) {
    if (row.size() < count) row.resize(count);
}

}  // namespace

void RenderFrame(const RowSource& source, uint8_t* target, bool mirror, FrameScratch& scratch, int firstRow,
                 int endRow) {
    const int w = source.width();
    const int h = source.height();
    const size_t rowWords = static_cast<size_t>(std::max(w, kWidth)) + 16;
    Grow(scratch.rowA, rowWords);
    Grow(scratch.rowB, rowWords);
    Grow(scratch.rowC, rowWords);
    alignas(16) uint8_t on[kWidth];
    auto pack = [&](int y) { frame::PackRow(on, target + static_cast<size_t>(y) * frame::kRowBytes, mirror); };

    if (w <= kWidth && h <= kHeight) {
        // Copied at its own size: centred when smaller both ways, else at the top-left corner.
        const bool centred = w < kWidth && h < kHeight;
        const int x0 = centred ? (kWidth - w) / 2 : 0;
        const int y0 = centred ? (kHeight - h) / 2 : 0;
        for (int i = 0; i < kHeight; ++i) {
            const int y = source.bottomUp() ? kHeight - 1 - i : i;
            if (y < firstRow || y >= endRow) continue;
            if (y < y0 || y >= y0 + h || w < kWidth) std::memset(on, 1, sizeof on);
            if (y >= y0 && y < y0 + h) source.OnOff(y - y0, on + x0, scratch.rowA.data());
            pack(y);
        }
        return;
    }

    // Squeezed: both too large over the whole canvas; one side too large onto the canvas's length on
    // that side, centred on the other, white around.
    const int dw = std::min(w, kWidth);
    const int dh = std::min(h, kHeight);
    const int dx = w > kWidth && h > kHeight ? 0 : (kWidth - dw) / 2;
    const int dy = w > kWidth && h > kHeight ? 0 : (kHeight - dh) / 2;
    const Shrink xs(w, dw);
    const Shrink ys(h, dh);
    for (int i = 0; i < kHeight; ++i) {
        const int y = source.bottomUp() ? kHeight - 1 - i : i;
        if (y < firstRow || y >= endRow) continue;
        if (y < dy || y >= dy + dh || dw < kWidth) std::memset(on, 1, sizeof on);
        if (y >= dy && y < dy + dh) {
            const int d = y - dy;
            const uint32_t* row = source.AndOfRows(ys.begin[d], ys.begin[d + 1], scratch.rowA.data(), scratch.rowB.data());
            if (dw < w) {
                ShrinkColumns(row, xs, dw, scratch.rowC.data());
                row = scratch.rowC.data();
            }
            Threshold(row, dw, source.order(), on + dx);
        }
        pack(y);
    }
}

}  // namespace jbx::picture
