// The canvas operations: white fill, copies that clip, and resizing by AND of the pixels that fall
// together (shrinking) or by repetition (growing).
#include <gtest/gtest.h>

#include "picture/raster.h"

namespace {

using jbx::picture::ColourValue;
using jbx::picture::Copy;
using jbx::picture::FillWhite;
using jbx::picture::kWhite;
using jbx::picture::Raster;
using jbx::picture::Stretch;

Raster FromRows(const std::vector<std::vector<uint32_t>>& rows) {
    Raster r(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) r.setPixel(x, y, rows[y][x]);
    return r;
}

std::vector<std::vector<uint32_t>> Rows(const Raster& r) {
    std::vector<std::vector<uint32_t>> rows(r.height());
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) rows[y].push_back(r.pixel(x, y));
    return rows;
}

TEST(PictureRaster, FreshIsBlackAndPixelsOutsideReadAsZero) {
    Raster r(3, 2);
    EXPECT_EQ(Rows(r), (std::vector<std::vector<uint32_t>>{{0, 0, 0}, {0, 0, 0}}));
    r.setPixel(1, 1, 0xFF123456);  // the top byte is not part of a colour
    EXPECT_EQ(r.pixel(1, 1), 0x123456u);
    EXPECT_EQ(r.pixel(-1, 0), 0u);
    EXPECT_EQ(r.pixel(3, 0), 0u);
    r.setPixel(5, 5, kWhite);  // ignored
}

TEST(PictureRaster, FillAndCopyClipToTheTarget) {
    Raster target(4, 3);
    FillWhite(target, {-2, 1, 4, 9});
    EXPECT_EQ(Rows(target), (std::vector<std::vector<uint32_t>>{{0, 0, 0, 0}, {kWhite, kWhite, 0, 0}, {kWhite, kWhite, 0, 0}}));

    const Raster source = FromRows({{1, 2, 3}, {4, 5, 6}});
    Copy(target, 2, -1, source);  // only (0..1, 1) of the source lands: at (2..3, 0)
    EXPECT_EQ(Rows(target), (std::vector<std::vector<uint32_t>>{{0, 0, 4, 5}, {kWhite, kWhite, 0, 0}, {kWhite, kWhite, 0, 0}}));
    Copy(target, -2, 1, source);
    EXPECT_EQ(Rows(target)[1], (std::vector<uint32_t>{3, kWhite, 0, 0}));
    EXPECT_EQ(Rows(target)[2], (std::vector<uint32_t>{6, kWhite, 0, 0}));
}

// Shrinking ANDs the colour values, so a one-pixel dark line survives a halving, and two pixels
// that are each on can give one that is off.
TEST(PictureRaster, ShrinkingAndsThePixelsThatFallTogether) {
    const uint32_t blue = ColourValue(0, 0, 255);
    const uint32_t paleYellow = ColourValue(255, 255, 240);
    const Raster source = FromRows({
        {kWhite, kWhite, kWhite, 0, kWhite, kWhite, blue, paleYellow},
        {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, blue, paleYellow},
    });
    Raster target(4, 1);
    Stretch(target, {0, 0, 4, 1}, source);
    EXPECT_EQ(Rows(target)[0], (std::vector<uint32_t>{kWhite, 0, kWhite, ColourValue(0, 0, 240)}));
}

TEST(PictureRaster, ShrinkingByAnUnevenFactorCoversEverySourcePixelOnce) {
    // Five columns onto three: source x lands on floor(x * 3 / 5) = 0, 0, 1, 1, 2.
    const Raster source = FromRows({{0b0111, 0b1110, 0b1101, 0b1011, 0b0001}});
    Raster target(3, 1);
    Stretch(target, {0, 0, 3, 1}, source);
    EXPECT_EQ(Rows(target)[0], (std::vector<uint32_t>{0b0110, 0b1001, 0b0001}));
}

TEST(PictureRaster, GrowingRepeatsPixels) {
    const Raster source = FromRows({{1, 2}, {3, 4}});
    Raster target(5, 3);
    Stretch(target, {0, 0, 5, 3}, source);
    EXPECT_EQ(Rows(target), (std::vector<std::vector<uint32_t>>{{1, 1, 1, 2, 2}, {1, 1, 1, 2, 2}, {3, 3, 3, 4, 4}}));
}

TEST(PictureRaster, StretchOutsideTheTargetIsClipped) {
    const Raster source = FromRows({{1, 2, 3, 4}});
    Raster target(2, 2);
    Stretch(target, {-1, 1, 4, 1}, source);  // same width: column c of the source at c - 1
    EXPECT_EQ(Rows(target), (std::vector<std::vector<uint32_t>>{{0, 0}, {2, 3}}));
    Stretch(target, {5, 5, 2, 2}, source);
    Stretch(target, {0, 0, 0, 2}, source);
    EXPECT_EQ(Rows(target), (std::vector<std::vector<uint32_t>>{{0, 0}, {2, 3}}));
}

}  // namespace
