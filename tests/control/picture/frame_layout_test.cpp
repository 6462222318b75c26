// Bit positions of the frame, the on/off rule for colours and the packing of a canvas.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "picture/frame_layout.h"
#include "picture/raster.h"
#include "picture_test_support.h"

namespace {

using jbx::frame::BitPosition;
using jbx::frame::kBytes;
using jbx::frame::PackFrame;
using jbx::frame::PixelPosition;
using jbx::picture::ColourValue;
using jbx::picture::Raster;

// One pixel with the byte and bit expected for it, worked out by hand and not taken from
// PixelPosition, so the table can check both the formula and the packer.
struct WorkedPosition {
    int x, y;
    BitPosition plain, mirrored;
};

// Each row takes 128 bytes. The plain entries fit byte = 128 * y + 8 * (15 - x % 16) + x / 128 and
// bit = x / 16 % 8, with bit 0 the lowest. For (100, 48) that is 6144 + 8 * 11 + 0 = 6232, bit 6.
// The mirrored entries are the plain ones of 1023 - x: 923 gives 6144 + 8 * 4 + 7 = 6183, bit 1.
const WorkedPosition kWorked[] = {
    {15, 0, {0, 0}, {127, 7}},        {1023, 0, {7, 7}, {120, 0}},        {0, 0, {120, 0}, {7, 7}},
    {16, 0, {120, 1}, {7, 6}},        {128, 0, {121, 0}, {6, 7}},         {1008, 0, {127, 7}, {0, 0}},
    {1, 1, {240, 0}, {143, 7}},       {100, 48, {6232, 6}, {6183, 1}},    {1023, 767, {98183, 7}, {98296, 0}},
};

TEST(PictureLayout, WorkedPositionsOfTheFormula) {
    for (const auto& w : kWorked) {
        SCOPED_TRACE(::testing::Message() << "pixel (" << w.x << ", " << w.y << ")");
        EXPECT_EQ(PixelPosition(w.x, w.y, false), w.plain);
        EXPECT_EQ(PixelPosition(w.x, w.y, true), w.mirrored);
    }
}

// A canvas with one on pixel packs into a frame with exactly that one bit set.
TEST(PictureLayout, PackingPlacesEachWorkedPixelAlone) {
    std::vector<uint8_t> frame(kBytes);
    for (const auto& w : kWorked) {
        for (bool mirrored : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "pixel (" << w.x << ", " << w.y << ") mirrored " << mirrored);
            Raster canvas(1024, 768);
            canvas.setPixel(w.x, w.y, jbx::picture::kWhite);
            // The buffer is reused, so it is refilled with a value that is neither all off nor all
            // on: PackFrame has to write the zero bytes too, not just set bits.
            std::fill(frame.begin(), frame.end(), 0xEE);
            ASSERT_TRUE(PackFrame(canvas, frame.data(), mirrored));
            const BitPosition at = mirrored ? w.mirrored : w.plain;
            for (int i = 0; i < kBytes; ++i) {
                const uint8_t want = i == at.byte ? static_cast<uint8_t>(1u << at.bit) : 0;
                if (frame[i] != want) {
                    ADD_FAILURE() << "byte " << i << " is 0x" << std::hex << int{frame[i]};
                    // One report per frame is enough; a misplaced layout could otherwise fail at
                    // thousands of bytes.
                    break;
                }
            }
        }
    }
}

// Every pixel of a random canvas lands where the formula says, plain and mirrored, and the mirrored
// frame is the plain frame of the picture flipped left to right.
TEST(PictureLayout, PackingAgreesWithTheFormulaEverywhere) {
    // A fixed seed keeps the picture the same on every run, so a failure can be repeated.
    std::mt19937 random(7);
    Raster canvas(1024, 768), flipped(1024, 768);
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            const uint32_t c = random() & 1 ? jbx::picture::kWhite : 0;
            canvas.setPixel(x, y, c);
            flipped.setPixel(1023 - x, y, c);
        }
    }
    for (bool mirrored : {false, true}) {
        std::vector<uint8_t> frame(kBytes);
        ASSERT_TRUE(PackFrame(canvas, frame.data(), mirrored));
        // The canvas holds only white and 0, so a test against 0 stands for the on/off rule and
        // leaves the threshold out of this check.
        const auto expected = picture_test::ExpectedFrame(
            [&](int x, int y) { return canvas.pixel(x, y) != 0; }, mirrored);
        EXPECT_TRUE(picture_test::SameFrame(expected, frame.data())) << "mirrored " << mirrored;
    }
    std::vector<uint8_t> mirroredFrame(kBytes), flippedFrame(kBytes);
    PackFrame(canvas, mirroredFrame.data(), true);
    PackFrame(flipped, flippedFrame.data(), false);
    // This compares two packed frames with each other, so it does not depend on ExpectedFrame.
    EXPECT_EQ(mirroredFrame, flippedFrame);
}

TEST(PictureLayout, PackingWritesExactlyOneFrame) {
    Raster canvas(1024, 768);
    jbx::picture::FillWhite(canvas);
    // One guard byte on each side of the frame. Packing starts at offset 1, which also gives
    // PackFrame an odd offset into the buffer.
    std::vector<uint8_t> target(kBytes + 2, 0x11);
    ASSERT_TRUE(PackFrame(canvas, target.data() + 1, true));
    EXPECT_EQ(target.front(), 0x11);
    EXPECT_EQ(target.back(), 0x11);
    EXPECT_TRUE(std::all_of(target.begin() + 1, target.end() - 1, [](uint8_t b) { return b == 0xFF; }));

    Raster small(1023, 768);
    // The white frame above left 0xFF here, so the refill is needed to show that a refused canvas,
    // one column too narrow, writes nothing.
    std::fill(target.begin(), target.end(), 0x11);
    EXPECT_FALSE(PackFrame(small, target.data() + 1, false));
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint8_t b) { return b == 0x11; }));
}

struct ColourCase {
    uint8_t r, g, b;
    bool on;
};

// The whole colour number (red lowest) is compared with 0xF0F0F0, not a brightness. The same holds
// for a decoded picture packed as it stands (a full-size one), whose pixels are 0xAARRGGBB words.
TEST(PictureLayout, ColourValuesAgainstTheThreshold) {
    // The comparison is strict: 240, 240, 240 equals the threshold and is off. Blue weighs most,
    // so (0, 241, 240) is 0xF0F100 and on, while (255, 239, 240) is 0xF0EFFF and off, and yellow,
    // 0x00FFFF, is off despite its brightness.
    const ColourCase cases[] = {
        {255, 255, 255, true}, {241, 241, 241, true}, {240, 240, 240, false}, {0, 241, 240, true},
        {255, 255, 0, false},  {0, 0, 255, true},     {255, 0, 0, false},     {241, 240, 240, true},
        {0, 0, 241, true},     {255, 240, 240, true}, {255, 239, 240, false}, {0, 0, 0, false},
    };
    Raster canvas(1024, 768);
    // Alpha is 0xFF throughout and must not count: 0xFF000000 taken whole would exceed the
    // threshold and turn black on.
    auto argb = std::make_shared<std::vector<uint32_t>>(size_t{1024} * 768, 0xFF000000u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Case i goes to pixel (i, 0) in both sources, but red is the low byte here and bits 16 to
        // 23 in the ARGB word. Reading blue's word without swapping would give 0x0000FF, which is
        // off.
        canvas.setPixel(static_cast<int>(i), 0, ColourValue(c.r, c.g, c.b));
        (*argb)[i] = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
    }
    const Raster decoded =
        Raster::View(1024, 768, 1024, argb->data(), jbx::picture::PixelOrder::Argb, argb);
    const Raster* const sources[] = {&canvas, &decoded};
    for (const Raster* source : sources) {
        SCOPED_TRACE(source == &canvas ? "canvas" : "decoded picture");
        std::vector<uint8_t> frame(kBytes);
        PackFrame(*source, frame.data(), false);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            // With x below 16, each case has a byte of its own, from 120 down in steps of 8,
            // always at bit 0.
            const auto at = PixelPosition(static_cast<int>(i), 0, false);
            EXPECT_EQ((frame[at.byte] >> at.bit & 1) == 1, c.on)
                << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
        }
    }
    EXPECT_EQ(ColourValue(0, 0, 255), 0xFF0000u);
    EXPECT_EQ(jbx::frame::kOnThreshold, 15790320u);
}

}  // namespace
