// The pixel routines over the stand-in bitmaps, at every depth a display can give.
#include <gtest/gtest.h>

#include <vector>

#include "core/bitmap_pixels.h"

using namespace program;

namespace {

using Bytes = std::vector<uint8_t>;

// A picture box on a display of `depth` whose image is `width` x `height` with the given raw rows.
PictureBox Box(int depth, Rgb16Layout layout, int width, int height, const Bytes& bits = {}) {
    // The bitmap is put in place before the bits are set, since the assignment replaces the whole
    // image. `bits` are raw rows with their padding, so a 3-pixel row at 8 bits takes 4 bytes.
    // With no bits given, the new bitmap is left as it was created.
    PictureBox box{DisplayDevice(depth, layout)};
    box.image() = DeviceBitmap(width, height, static_cast<uint16_t>(depth));
    if (!bits.empty()) box.image().SetBitmapBits(static_cast<int32_t>(bits.size()), bits.data());
    return box;
}

// Fills the array row by row from a flat list, which must hold at least width * height values. In
// a 3-wide array the pixel (1, 1) is values[4].
PixelArray Pixels(int width, int height, const std::vector<PixelBGR>& values) {
    PixelArray a(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) a(x, y) = values[static_cast<size_t>(y * width + x)];
    return a;
}

// Reverses the columns and keeps the order of the rows: in a 3-wide array column 0 goes to column
// 2 and column 1 stays.
PixelArray Reversed(const PixelArray& a) {
    PixelArray r(a.width(), a.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) r(a.width() - 1 - x, y) = a(x, y);
    return r;
}

// Runs `f` and hands back a copy of its DDBError, so that a test can check number, source and
// description. Other exception types pass through.
template <class F>
DDBError Raised(F&& f) {
    try {
        f();
    } catch (const DDBError& e) {
        return e;
    }
    // ADD_FAILURE is used because FAIL returns without a value and cannot stand in a function that
    // returns one. The empty error below lets the caller's own checks run on.
    ADD_FAILURE() << "no error raised";
    return DDBError(0, "", "");
}

// One depth's byte layout: a 3 x 2 array and the rows it must become (odd widths show the padding).
struct LayoutCase {
    const char* name;
    // What the display is set up with. It differs from the reported depth for 5-5-5, where a
    // 16-bit display must be reported as 15.
    int displayDepth;
    Rgb16Layout layout;
    int16_t depth;  // what GetBitmapPixels reports
    std::vector<PixelBGR> pixels;
    Bytes straight;
    Bytes mirrored;
};

// The members are in the order blue, green, red. No channel exceeds 31, so the same pixels fit
// every depth tested here without being clamped.
const PixelBGR kA{1, 2, 3}, kB{4, 5, 6}, kC{31, 30, 29}, kD{0, 0, 0}, kE{7, 8, 9}, kF{10, 11, 12};

// Words are stored low byte first. kA has blue 1, green 2 and red 3: in 5-5-5 that is (3 * 32 + 2)
// * 32 + 1 = 0x0C41, stored as 41 0C, and in 5-6-5 it is (3 * 64 + 2) * 32 + 1 = 0x1841. Mirroring
// moves whole pixels and leaves the padding byte at the end of the row, as the 24-bit rows show.
std::vector<LayoutCase> LayoutCases() {
    return {
        // 15: w = (red * 32 + green) * 32 + blue, rows of 6 bytes.
        {"rgb555", 16, Rgb16Layout::Rgb555, 15, {kA, kB, kC, kD, kE, kF},
         {0x41, 0x0C, 0xA4, 0x18, 0xDF, 0x77, 0x00, 0x00, 0x07, 0x25, 0x6A, 0x31},
         {0xDF, 0x77, 0xA4, 0x18, 0x41, 0x0C, 0x6A, 0x31, 0x07, 0x25, 0x00, 0x00}},
        // 16: w = (red * 64 + green) * 32 + blue.
        {"rgb565", 16, Rgb16Layout::Rgb565, 16, {kA, kB, kC, kD, kE, kF},
         {0x41, 0x18, 0xA4, 0x30, 0xDF, 0xEB, 0x00, 0x00, 0x07, 0x49, 0x6A, 0x61},
         {0xDF, 0xEB, 0xA4, 0x30, 0x41, 0x18, 0x6A, 0x61, 0x07, 0x49, 0x00, 0x00}},
        // 24: blue, green, red; 9 bytes padded to 10.
        {"bgr24", 24, Rgb16Layout::Rgb565, 24, {kA, kB, kC, kD, kE, kF},
         {1, 2, 3, 4, 5, 6, 31, 30, 29, 0, 0, 0, 0, 7, 8, 9, 10, 11, 12, 0},
         {31, 30, 29, 4, 5, 6, 1, 2, 3, 0, 10, 11, 12, 7, 8, 9, 0, 0, 0, 0}},
        // 32: blue, green, red and a fourth byte 0.
        {"bgrx32", 32, Rgb16Layout::Rgb565, 32, {kA, kB, kC, kD, kE, kF},
         {1, 2, 3, 0, 4, 5, 6, 0, 31, 30, 29, 0, 0, 0, 0, 0, 7, 8, 9, 0, 10, 11, 12, 0},
         {31, 30, 29, 0, 4, 5, 6, 0, 1, 2, 3, 0, 10, 11, 12, 0, 7, 8, 9, 0, 0, 0, 0, 0}},
    };
}

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, WritesReadsAndMirrorsInTheDepthsByteLayout) {
    const LayoutCase& c = GetParam();
    PictureBox box = Box(c.displayDepth, c.layout, 3, 2);
    int redraws = 0;
    // Counts the redraws from before the first read, so the totals below also show that reading
    // causes none.
    box.onRefresh = [&] { ++redraws; };

    // The depth the routines are told comes from a read, as the preview does it.
    PixelArray read;
    int16_t depth = 0;
    Module2::GetBitmapPixels(box, read, depth);
    // Fatal because the writes below are given this depth.
    ASSERT_EQ(depth, c.depth);
    EXPECT_EQ(read.width(), 3);
    EXPECT_EQ(read.height(), 2);

    PixelArray pixels = Pixels(3, 2, c.pixels);
    Module2::SetBitmapPixels(box, depth, pixels);
    EXPECT_EQ(box.image().bits(), c.straight);
    EXPECT_EQ(redraws, 1);

    Module2::GetBitmapPixels(box, read, depth);
    EXPECT_EQ(read, pixels) << "a read after a straight write gives the array back";

    // The same array is written again without being rebuilt, so this also relies on the straight
    // write having left it unchanged.
    Module2::SetBitmapPixelsMirrored(box, depth, pixels);
    EXPECT_EQ(box.image().bits(), c.mirrored);
    EXPECT_EQ(redraws, 2);
    Module2::GetBitmapPixels(box, read, depth);
    EXPECT_EQ(read, Reversed(pixels)) << "a read after a mirrored write gives every row reversed";

    // Written back unchanged, every pixel keeps its colour.
    const Bytes before = box.image().bits();
    // `read` now holds the reversed picture, so a straight write of it must reproduce the mirrored
    // bytes. `before` is a copy and does not follow the bitmap.
    Module2::SetBitmapPixels(box, depth, read);
    EXPECT_EQ(box.image().bits(), before);
}

INSTANTIATE_TEST_SUITE_P(Depths, Layout, testing::ValuesIn(LayoutCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Both displays are set up with 16 bits, so the depth alone does not tell the layouts apart. The
// words 0x0C41 and 0x1841 both stand for blue 1, green 2, red 3 in their own layout, so a wrong
// guess would show in the decoded pixel.
TEST(BitmapPixels, SixteenBitDisplaysAreToldApartAndTheProbedPointKeepsItsColour) {
    struct Case {
        Rgb16Layout layout;
        int16_t depth;
        Bytes topLeft;
    };
    for (const Case& c : {Case{Rgb16Layout::Rgb555, 15, {0x41, 0x0C}}, Case{Rgb16Layout::Rgb565, 16, {0x41, 0x18}}}) {
        PictureBox box = Box(16, c.layout, 2, 1, {c.topLeft[0], c.topLeft[1], 0x12, 0x34});
        PixelArray pixels;
        int16_t depth = 0;
        Module2::GetBitmapPixels(box, pixels, depth);
        EXPECT_EQ(depth, c.depth);
        // Finding out the layout must leave no trace in the picture, neither in the top left pixel
        // nor in its neighbour.
        EXPECT_EQ(box.image().bits(), (Bytes{c.topLeft[0], c.topLeft[1], 0x12, 0x34}));
        EXPECT_EQ(pixels(0, 0), (PixelBGR{1, 2, 3}));
    }
}

TEST(BitmapPixels, WhiteReadsAsTheChannelMaximumAndWritingBeyondItClampsTheCallersArray) {
    struct Case {
        Rgb16Layout layout;
        Bytes white;
        PixelBGR readWhite;
    };
    // In 5-5-5 the ignored top bit may be set on reading; it comes back as 0.
    for (const Case& c : {Case{Rgb16Layout::Rgb555, {0xFF, 0xFF}, {31, 31, 31}},
                          Case{Rgb16Layout::Rgb565, {0xFF, 0xFF}, {31, 63, 31}}}) {
        PictureBox box = Box(16, c.layout, 1, 1, c.white);
        PixelArray pixels;
        int16_t depth = 0;
        Module2::GetBitmapPixels(box, pixels, depth);
        EXPECT_EQ(pixels(0, 0), c.readWhite);

        // 255 is above the maximum of each channel. The write takes the array by reference and
        // lowers the values in it: to 31 in 5-5-5, and to 31, 63 and 31 in 5-6-5.
        pixels(0, 0) = {255, 255, 255};
        Module2::SetBitmapPixels(box, depth, pixels);
        EXPECT_EQ(pixels(0, 0), c.readWhite) << "the caller's array holds the channel maximum";
        // In 5-5-5 white is written as 0x7FFF, so the top bit that was set in the original word is
        // now clear.
        EXPECT_EQ(box.image().bits(), (depth == 15 ? Bytes{0xFF, 0x7F} : Bytes{0xFF, 0xFF}));
    }
}

TEST(BitmapPixels, FourthByteIsIgnoredOnReadingAndZeroOnWriting) {
    PictureBox box = Box(32, Rgb16Layout::Rgb565, 1, 1, {9, 8, 7, 0xAB});
    PixelArray pixels;
    int16_t depth = 0;
    Module2::GetBitmapPixels(box, pixels, depth);
    EXPECT_EQ(pixels(0, 0), (PixelBGR{9, 8, 7}));
    // The array has no place for the fourth byte, so a read followed by a write replaces 0xAB with
    // 0.
    Module2::SetBitmapPixels(box, depth, pixels);
    EXPECT_EQ(box.image().bits(), (Bytes{9, 8, 7, 0}));
}

TEST(BitmapPixels, WideRowsAt24And32BitsKeepTheByteLayoutPixelForPixel) {
    // Rows long enough for the routines to take several pixels at once, with a remainder.
    for (int depth : {24, 32}) {
        // With 11 pixels a 24-bit row has 33 bytes of pixels and needs padding, while a 32-bit row
        // has 44 and needs none.
        const int width = 11, height = 3, bytes = depth / 8;
        PictureBox box = Box(depth, Rgb16Layout::Rgb565, width, height);
        PixelArray pixels(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels(x, y) = {static_cast<uint8_t>(x * 23 + y), static_cast<uint8_t>(255 - x * 7),
                                static_cast<uint8_t>(x * y * 13)};
        // The three channels follow different formulas, so swapped channels or shifted pixels
        // would show. The third reaches 10 * 2 * 13 = 260 and wraps to 4, which the cast to a byte
        // makes harmless.
        Module2::SetBitmapPixels(box, static_cast<int16_t>(depth), pixels);
        // Rounds up to an even number of bytes: 33 becomes 34 and 44 stays 44.
        const int rowBytes = (width * bytes + 1) / 2 * 2;
        const Bytes& bits = box.image().bits();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* b = bits.data() + y * rowBytes + x * bytes;
                EXPECT_EQ((PixelBGR{b[0], b[1], b[2]}), pixels(x, y)) << depth << " at " << x << "," << y;
                if (depth == 32) {
                    EXPECT_EQ(b[3], 0) << x << "," << y;
                }
            }
        PixelArray read;
        // A separate variable, because the routine returns the depth through an int16_t while the
        // loop variable is an int.
        int16_t d = 0;
        Module2::GetBitmapPixels(box, read, d);
        EXPECT_EQ(read, pixels) << depth;
    }
}

TEST(BitmapPixels, MirroredWriteOfOneColumnEqualsTheStraightWrite) {
    for (int d : {8, 16, 24, 32}) {
        PictureBox straight = Box(d, Rgb16Layout::Rgb565, 1, 3), mirrored = Box(d, Rgb16Layout::Rgb565, 1, 3);
        // At 8 bits a pixel is stored as a palette index, so both boxes get equal palettes made
        // from the system colours.
        if (d == 8) {
            straight.setPalette(LogicalPalette(straight.display().systemPalette()));
            mirrored.setPalette(LogicalPalette(mirrored.display().systemPalette()));
        }
        // Each write gets its own copy, since a write may change the caller's array.
        PixelArray a = Pixels(1, 3, {kA, kE, kC}), b = a;
        Module2::SetBitmapPixels(straight, static_cast<int16_t>(d), a);
        Module2::SetBitmapPixelsMirrored(mirrored, static_cast<int16_t>(d), b);
        EXPECT_EQ(straight.image().bits(), mirrored.image().bits()) << d;
    }
}

// ---- 8 bits per pixel ----

LogicalPalette Grey(int entries) {
    std::vector<PaletteEntry> e;
    // Entry i is the grey of level i, so Grey(16) holds the levels 0 to 15. More than 256 entries
    // would wrap around.
    for (int i = 0; i < entries; ++i) e.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
    return LogicalPalette(e);
}

TEST(BitmapPixels, PaletteDisplayReadsThroughTheMatchedPaletteAndWritesNearestIndexes) {
    // Two rows of three indexes, each with a padding byte. With 20 reserved entries the free ones
    // run from 10 to 245, so 9, 10, 245 and 246 lie on both sides of those edges.
    PictureBox box = Box(8, Rgb16Layout::Rgb565, 3, 2, {0, 10, 255, 0, 245, 246, 9, 0});
    box.setPalette(Grey(16));
    PixelArray pixels;
    int16_t depth = 0;
    Module2::GetBitmapPixels(box, pixels, depth);
    EXPECT_EQ(depth, 8);

    // After the match the palette holds the system colours; the bits, read before it, index them.
    const std::vector<PaletteEntry>& system = box.display().systemPalette();
    // Turns a system palette entry into the blue, green, red order of the pixel arrays. It looks
    // the entry up at each call, because `system` is held by reference.
    const auto colour = [&](int i) {
        const PaletteEntry& e = system[static_cast<size_t>(i)];
        return PixelBGR{e.peBlue, e.peGreen, e.peRed};
    };
    EXPECT_EQ(pixels(0, 0), colour(0));
    EXPECT_EQ(pixels(1, 0), colour(10));
    EXPECT_EQ(pixels(2, 0), colour(255));
    EXPECT_EQ(pixels(0, 1), colour(245));
    EXPECT_EQ(pixels(1, 1), colour(246));
    EXPECT_EQ(pixels(2, 1), colour(9));

    // Written back, each pixel becomes its nearest palette entry; odd rows end with one byte 0.
    pixels(0, 0) = {255, 255, 255};
    pixels(1, 0) = {0, 0, 250};  // nearly pure red
    Module2::SetBitmapPixels(box, depth, pixels);
    const Bytes& bits = box.image().bits();
    // The colour is compared and not the index, since a palette may hold the same colour more than
    // once.
    EXPECT_EQ(colour(bits[0]), (PixelBGR{255, 255, 255}));
    EXPECT_EQ(colour(bits[1]), (PixelBGR{0, 0, 255}));
    EXPECT_EQ(bits[3], 0);
    EXPECT_EQ(bits[7], 0);
    // Two rows of 3 index bytes, each padded to 4.
    EXPECT_EQ(bits.size(), 8u);
}

TEST(BitmapPixels, MatchColorPaletteFlagsTheFreeEntriesAndKeepsTheReservedOnes) {
    struct Case {
        // Half of the reserved entries lie at each end of the palette: with 64 entries and 4
        // reserved ones the free range is 2 up to, but not including, 62.
        int size, reserved, firstFree, endFree;
    };
    for (const Case& c : {Case{256, 20, 10, 246}, Case{256, 0, 0, 256}, Case{64, 4, 2, 62}}) {
        PictureBox box = Box(8, Rgb16Layout::Rgb565, 1, 1);
        box.display().setPaletteGeometry(c.size, c.reserved);
        box.setPalette(Grey(16));
        Module2::MatchColorPalette(box);
        // The picture's own colours were realized first, so the system palette read is the live one.
        const std::vector<PaletteEntry>& system = box.display().systemPalette();
        const std::vector<PaletteEntry>& p = box.palette()->entries();
        // Fatal because the loop indexes the palette up to this size. The palette started with 16
        // entries, so the match must also have resized it.
        ASSERT_EQ(p.size(), static_cast<size_t>(c.size));
        for (int i = 0; i < c.size; ++i) {
            PaletteEntry want = system[static_cast<size_t>(i)];
            // PC_NOCOLLAPSE asks the system to give the colour an unused entry instead of mapping
            // it to an equal one. The reserved entries keep the flags they have in the system
            // palette.
            if (i >= c.firstFree && i < c.endFree) want.peFlags = PC_NOCOLLAPSE;
            EXPECT_EQ(p[static_cast<size_t>(i)], want) << "size " << c.size << " entry " << i;
        }
        EXPECT_EQ(box.zOrderCount(), 1);
        // The box and its display are new for each case, so both counters cover this one match.
        EXPECT_EQ(box.display().realizeCount(), 2);
    }
}

TEST(BitmapPixels, PictureWithoutPaletteOnAPaletteDisplayRaisesBeforeAnyPixelIsDecoded) {
    PictureBox box = Box(8, Rgb16Layout::Rgb565, 3, 2, {1, 2, 3, 0, 4, 5, 6, 0});
    PixelArray pixels(1, 1);
    // A wrong size and a non-zero pixel, so the last check can tell a resized and cleared array
    // from an untouched one.
    pixels(0, 0) = kC;
    int16_t depth = 0;
    const DDBError e = Raised([&] { Module2::GetBitmapPixels(box, pixels, depth); });
    // This is 0x80040000 + 1002 as a signed 32-bit number.
    EXPECT_EQ(e.number, -2147220502);
    EXPECT_EQ(e.source, "DDBHelper.MatchColorPalette");
    EXPECT_EQ(e.description, "Error matching bitmap palette");
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(pixels, PixelArray(3, 2)) << "the array has its new size, all zero";
}

// ---- errors ----

TEST(BitmapPixels, UnsupportedDepthsRaiseError1001WithTheDepthInTheDescription) {
    for (int bits : {1, 4}) {
        PictureBox box = Box(bits, Rgb16Layout::Rgb565, 8, 2);
        PixelArray pixels;
        int16_t depth = 0;
        const DDBError e = Raised([&] { Module2::GetBitmapPixels(box, pixels, depth); });
        EXPECT_EQ(e.number, -2147220503);
        EXPECT_EQ(e.source, "DDBHelper.GetBitmapPixels");
        EXPECT_EQ(e.description, "Invalid number of bits per pixel: " + std::to_string(bits));
        // The depth is handed back even though it is refused, so it must be stored before the
        // error is raised.
        EXPECT_EQ(depth, bits);
    }
    // The write routines raise the same error, with the same source, and write nothing.
    PictureBox box = Box(32, Rgb16Layout::Rgb565, 1, 1, {1, 2, 3, 4});
    PixelArray pixels(1, 1);
    // Both write routines have the same signature, so one loop over their addresses covers them.
    for (auto write : {&Module2::SetBitmapPixels, &Module2::SetBitmapPixelsMirrored}) {
        const DDBError e = Raised([&] { write(box, 12, pixels); });
        EXPECT_EQ(e.number, kErrInvalidDepth);
        EXPECT_EQ(e.source, "DDBHelper.GetBitmapPixels");
        EXPECT_EQ(e.description, "Invalid number of bits per pixel: 12");
    }
    EXPECT_EQ(box.image().bits(), (Bytes{1, 2, 3, 4}));
}

TEST(BitmapPixels, SixteenBitQuantitiesOverflowPast32767) {
    struct Case {
        int16_t depth;
        int widest;  // the widest array the write routines take
    };
    // Row lengths are rounded up to even and must stay within 32767 bytes. At 8 bits 32767 pixels
    // would need 32768 bytes, so 32766 is the limit. The others follow: 16383 * 2 = 32766, 10922 *
    // 3 = 32766 and 8191 * 4 = 32764, and one pixel more passes the limit each time.
    for (const Case& c : {Case{8, 32766}, Case{16, 16383}, Case{24, 10922}, Case{32, 8191}}) {
        // The picture is a single pixel, so the limit checked here comes from the array and not
        // from the bitmap.
        PictureBox box = Box(c.depth, Rgb16Layout::Rgb565, 1, 1);
        PixelArray fits(c.widest, 1), tooWide(c.widest + 1, 1);
        EXPECT_NO_THROW(Module2::SetBitmapPixels(box, c.depth, fits)) << c.depth;
        EXPECT_NO_THROW(Module2::SetBitmapPixelsMirrored(box, c.depth, fits)) << c.depth;
        const DDBError e = Raised([&] { Module2::SetBitmapPixelsMirrored(box, c.depth, tooWide); });
        EXPECT_EQ(e.number, kErrOverflow) << c.depth;
        EXPECT_EQ(e.description, "Overflow");
    }
    // Here the rows are short, 4 bytes each, but the number of rows is itself past 32767.
    PixelArray tall(1, 32768);
    PictureBox box = Box(32, Rgb16Layout::Rgb565, 1, 1);
    EXPECT_EQ(Raised([&] { Module2::SetBitmapPixels(box, 32, tall); }).number, kErrOverflow);

    // Reading: a bitmap whose rows are longer than 32,767 bytes overflows after the depth is known.
    PictureBox wide = Box(32, Rgb16Layout::Rgb565, 8192, 1);
    PixelArray pixels;
    int16_t depth = 0;
    EXPECT_EQ(Raised([&] { Module2::GetBitmapPixels(wide, pixels, depth); }).number, kErrOverflow);
    EXPECT_EQ(depth, 32);
    PictureBox widest = Box(32, Rgb16Layout::Rgb565, 8191, 1);
    EXPECT_NO_THROW(Module2::GetBitmapPixels(widest, pixels, depth));
    EXPECT_EQ(pixels.width(), 8191);
}

}  // namespace
