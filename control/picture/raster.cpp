/*
 * Allocates pixel blocks or wraps borrowed ones, and fills, copies and resizes them. Each drawing
 * operation first checks that the target owns its pixels, then clips the requested rectangle, and
 * finally derives source positions from the unclipped origin so that clipping never shifts the
 * picture. Source pixels stay in their own byte order until they are written, when they become
 * colour values. Resizing has two routes: whole-number ratios are read block by block, while other
 * ratios go through per-axis maps and a scratch row.
 */
#include "picture/raster.h"

#include <algorithm>
#include <vector>

namespace jbx::picture {

Raster::Raster(int width, int height) : Raster(width, height, true) {}

Raster Raster::Uninitialised(int width, int height) { return Raster(width, height, false); }

Raster::Raster(int width, int height, bool zero) {
    // A non-positive size leaves the default members, so the raster is empty, has no pixels and is
    // not writable.
    if (width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The widened product keeps large sizes from overflowing int. Without the zero fill the
    // contents are indeterminate until written.
    owned_ = zero ? std::make_unique<uint32_t[]>(count) : std::make_unique_for_overwrite<uint32_t[]>(count);
    pixels_ = owned_.get();
    width_ = width;
    height_ = height;
    stride_ = width;
}

Raster Raster::View(int width, int height, ptrdiff_t stride, const uint32_t* pixels, PixelOrder order,
                    std::shared_ptr<const void> keep) {
    // The view starts from a default raster and never sets owned_, which is what makes writable()
    // false and setPixel do nothing.
    Raster r;
    if (width <= 0 || height <= 0 || !pixels) return r;
    r.width_ = width;
    r.height_ = height;
    r.stride_ = stride;
    r.order_ = order;
    r.pixels_ = pixels;
    r.keep_ = std::move(keep);
    return r;
}

uint32_t Raster::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return ToColourValue(row(y)[x], order_);
}

void Raster::setPixel(int x, int y, uint32_t colour) {
    if (!owned_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    row(y)[x] = colour & kColourMask;
}

namespace {

// The part of `rect` that lies on a width x height area.
Rect Clip(const Rect& rect, int width, int height) {
    // The edges are computed in 64 bits because x + width may exceed int. For x = -3 and width 10
    // on an 8 wide area, x0 is 0 and x1 is 7, leaving 7 columns.
    const int64_t x0 = std::max<int64_t>(rect.x, 0);
    const int64_t y0 = std::max<int64_t>(rect.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{rect.x} + std::max(rect.width, 0), width);
    const int64_t y1 = std::min<int64_t>(int64_t{rect.y} + std::max(rect.height, 0), height);
    // No overlap on either axis gives an all-zero rectangle, so callers' loops run zero times and
    // testing one dimension is enough.
    if (x1 <= x0 || y1 <= y0) return {};
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// The source pixels that fall on each destination pixel along one axis: [begin[k], end[k]) for the
// destination pixel first + k. Shrinking: source s lands on floor(s * dest / src), so destination d
// starts at ceil(d * src / dest). Growing: destination d repeats source floor(d * src / dest).
struct AxisMap {
    std::vector<int> begin;
    std::vector<int> end;
};

// Needs dest above zero. Shrinking 5 to 2 gives [0, 3) and [3, 5): ranges meet without gaps or
// overlap. Growing 2 to 5 gives sources 0, 0, 0, 1, 1.
AxisMap MapAxis(int src, int dest, int first, int count) {
    AxisMap map;
    map.begin.resize(static_cast<size_t>(count));
    map.end.resize(static_cast<size_t>(count));
    const int64_t s = src, n = dest;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t i = first + k;
        if (s >= n) {
            map.begin[k] = static_cast<int>((i * s + n - 1) / n);
            map.end[k] = static_cast<int>(((i + 1) * s + n - 1) / n);
        } else {
            map.begin[k] = static_cast<int>(i * s / n);
            map.end[k] = map.begin[k] + 1;
        }
    }
    return map;
}

template <PixelOrder order>
void CopyRow(uint32_t* to, const uint32_t* from, int count) {
    for (int i = 0; i < count; ++i) to[i] = ToColourValue(from[i], order);
}

}  // namespace

void FillWhite(Raster& target, const Rect& rect) {
    if (!target.writable()) return;
    const Rect r = Clip(rect, target.width(), target.height());
    for (int y = r.y; y < r.y + r.height; ++y) std::fill_n(target.row(y) + r.x, r.width, kWhite);
}

void FillWhite(Raster& target) { FillWhite(target, {0, 0, target.width(), target.height()}); }

void Copy(Raster& target, int x, int y, const Raster& source) {
    if (!target.writable()) return;
    const Rect r = Clip({x, y, source.width(), source.height()}, target.width(), target.height());
    for (int ty = r.y; ty < r.y + r.height; ++ty) {
        // With x = -3 the clipped r.x is 0, so reading starts at source column 3.
        const uint32_t* from = source.row(ty - y) + (r.x - x);
        uint32_t* to = target.row(ty) + r.x;
        if (source.order() == PixelOrder::Argb) {
            CopyRow<PixelOrder::Argb>(to, from, r.width);
        } else {
            CopyRow<PixelOrder::ColourValue>(to, from, r.width);
        }
    }
}

namespace {

// Shrinking by whole numbers on both axes (1 included): each target pixel is the AND of a kx x ky
// block, read in one pass over the source rows it covers.
template <PixelOrder order>
void ShrinkWhole(uint32_t* to, const Raster& source, int sy, int ky, int sx, int kx, int count) {
    const uint32_t* a = source.row(sy) + sx;
    // The two common small blocks avoid the inner loops; they give the same result as the general
    // loop below.
    if (kx == 2 && ky == 2) {
        const uint32_t* b = source.row(sy + 1) + sx;
        for (int c = 0; c < count; ++c) to[c] = ToColourValue(a[2 * c] & a[2 * c + 1] & b[2 * c] & b[2 * c + 1], order);
        return;
    }
    if (kx == 2 && ky == 1) {
        for (int c = 0; c < count; ++c) to[c] = ToColourValue(a[2 * c] & a[2 * c + 1], order);
        return;
    }
    for (int c = 0; c < count; ++c) {
        // All ones is the neutral value for AND, so the first pixel passes through unchanged.
        uint32_t value = ~0u;
        for (int y = 0; y < ky; ++y) {
            const uint32_t* block = source.row(sy + y) + sx + static_cast<ptrdiff_t>(kx) * c;
            for (int x = 0; x < kx; ++x) value &= block[x];
        }
        to[c] = ToColourValue(value, order);
    }
}

}  // namespace

void Stretch(Raster& target, const Rect& dest, const Raster& source) {
    if (!target.writable() || source.empty() || dest.width <= 0 || dest.height <= 0) return;
    const Rect r = Clip(dest, target.width(), target.height());
    // Besides saving work, this keeps front() and back() below from being called on empty maps.
    if (r.width == 0) return;

    // A growing axis never passes, since a smaller non-zero source leaves itself as the remainder.
    // Both factors are therefore at least 1, and 1 by 1 is a plain copy.
    if (source.width() % dest.width == 0 && source.height() % dest.height == 0) {
        const int kx = source.width() / dest.width;
        const int ky = source.height() / dest.height;
        // With dest.x = -2 and kx = 2, target column 0 starts at source column 4.
        const int sx = (r.x - dest.x) * kx;
        for (int ty = r.y; ty < r.y + r.height; ++ty) {
            const int sy = (ty - dest.y) * ky;
            if (source.order() == PixelOrder::Argb) {
                ShrinkWhole<PixelOrder::Argb>(target.row(ty) + r.x, source, sy, ky, sx, kx, r.width);
            } else {
                ShrinkWhole<PixelOrder::ColourValue>(target.row(ty) + r.x, source, sy, ky, sx, kx, r.width);
            }
        }
        return;
    }

    const AxisMap xs = MapAxis(source.width(), dest.width, r.x - dest.x, r.width);
    const AxisMap ys = MapAxis(source.height(), dest.height, r.y - dest.y, r.height);
    // Both maps never decrease, so the first begin and last end bound the source columns needed.
    // The scratch row holds only those, hence the subtraction of first when indexing it.
    const int first = xs.begin.front();
    const int count = xs.end.back() - first;
    std::vector<uint32_t> rowAnd(static_cast<size_t>(count));

    for (int ty = r.y; ty < r.y + r.height; ++ty) {
        const int d = ty - r.y;
        // AND the source rows that fall on this row, then the columns that fall on each pixel. The
        // AND works on the raw pixels: it is the same in either byte order.
        std::copy_n(source.row(ys.begin[d]) + first, count, rowAnd.data());
        // When the height grows, each range holds one row, so this loop is skipped and the copied
        // row is used as it is.
        for (int sy = ys.begin[d] + 1; sy < ys.end[d]; ++sy) {
            const uint32_t* src = source.row(sy) + first;
            for (int i = 0; i < count; ++i) rowAnd[i] &= src[i];
        }
        uint32_t* to = target.row(ty);
        for (int c = 0; c < r.width; ++c) {
            uint32_t value = rowAnd[xs.begin[c] - first];
            for (int sx = xs.begin[c] + 1; sx < xs.end[c]; ++sx) value &= rowAnd[sx - first];
            to[r.x + c] = ToColourValue(value, source.order());
        }
    }
}

}  // namespace jbx::picture
