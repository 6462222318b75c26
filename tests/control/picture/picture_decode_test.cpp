// Pictures read through the bitmap and picture readers, placed on the canvas and packed.
#include <gtest/gtest.h>

#include "picture/picture_files.h"
#include "picture_test_support.h"

namespace {

using namespace picture_test;
using jbx::frame::kBytes;

class PictureDecode : public PictureFixture {
protected:
    // Loads through the members' common path into a target of its own.
    Frame Load(const std::string& name, bool mirrored, int16_t* result = nullptr) {
        Frame target(kBytes, 0x5A);
        const int16_t r = images.LoadImageFile(automation::utf8ToUtf16(name), target.data(), mirrored);
        if (result) *result = r;
        return target;
    }
};

const BmpFormat kBmpFormats[] = {
    {1, BI_RGB, false, false, {}, "1 bit"},
    {4, BI_RGB, false, false, {}, "4 bits"},
    {8, BI_RGB, false, false, {}, "8 bits"},
    {16, BI_RGB, false, false, {}, "16 bits 5-5-5"},
    {24, BI_RGB, false, false, {}, "24 bits"},
    {32, BI_RGB, false, false, {}, "32 bits"},
    {4, BI_RLE4, false, false, {}, "RLE4"},
    {8, BI_RLE8, false, false, {}, "RLE8"},
    {16, BI_BITFIELDS, false, false, {0xF800, 0x07E0, 0x001F, 0}, "16 bits 5-6-5 bit fields"},
    {32, BI_BITFIELDS, false, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, "32 bits bit fields"},
    {32, BI_BITFIELDS, false, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, "32 bits, alpha mask, alpha 0"},
    {24, BI_RGB, true, false, {}, "24 bits top-down"},
    {8, BI_RGB, true, false, {}, "8 bits top-down"},
    {1, BI_RGB, true, false, {}, "1 bit top-down"},
};

// A small picture in every BMP variant is centred pixel for pixel, plain and mirrored.
TEST_F(PictureDecode, BmpVariantsAreReadPixelForPixel) {
    for (const auto& format : kBmpFormats) {
        SCOPED_TRACE(format.label);
        const Picture picture = PatternPicture(37, 23, format.bitsPerPixel == 1 ? 2 : 4);
        WriteFile(Path("variant.bmp"), MakeBmp(picture, format));
        for (bool mirrored : {false, true}) {
            int16_t result = 0;
            const Frame frame = Load(Path("variant.bmp"), mirrored, &result);
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(SameFrame(PlacedFrame(picture, (1024 - 37) / 2, (768 - 23) / 2, mirrored), frame.data()))
                << "mirrored " << mirrored;
        }
    }
    EXPECT_TRUE(messages.empty());
}

// A full-size picture lands pixel for pixel: (15, 0) in bit 0 of byte 0, (0, 0) in bit 0 of byte 120
// and, mirrored, in bit 7 of byte 7.
TEST_F(PictureDecode, FullSizePictureAtTheCorner) {
    const Picture picture{1024, 768, {kBlack, kWhiteRgb}, [](int x, int y) { return x == 15 && y == 0 ? 1 : x == 0 && y == 0 ? 1 : 0; }};
    WriteFile(Path("full.bmp"), MakeBmp(picture, Format(1)));
    const Frame plain = Load(Path("full.bmp"), false);
    EXPECT_EQ(plain[0], 0x01);
    EXPECT_EQ(plain[120], 0x01);
    EXPECT_EQ(std::count_if(plain.begin(), plain.end(), [](uint8_t b) { return b != 0; }), 2);
    const Frame mirrored = Load(Path("full.bmp"), true);
    EXPECT_EQ(mirrored[7], 0x80);
    EXPECT_EQ(mirrored[127], 0x80);
    EXPECT_EQ(std::count_if(mirrored.begin(), mirrored.end(), [](uint8_t b) { return b != 0; }), 2);
}

struct Placement {
    int width, height;
    int x, y, w, h;  // where the (black) picture ends up on white
};

// The cases in their order: both larger stretched over everything, both smaller centred, one side
// larger squeezed on that side and centred on the other, full width or height at the corner.
const Placement kPlacements[] = {
    {640, 480, 192, 144, 640, 480},   {1023, 767, 0, 0, 1023, 767}, {1024, 500, 0, 0, 1024, 500},
    {800, 768, 0, 0, 800, 768},       {2048, 384, 0, 192, 1024, 384}, {800, 1000, 112, 0, 800, 768},
    {2000, 2000, 0, 0, 1024, 768},    {1024, 768, 0, 0, 1024, 768},  {1025, 769, 0, 0, 1024, 768},
    {1100, 768, 0, 0, 1024, 768},     {1024, 900, 0, 0, 1024, 768},  {1, 1, 511, 383, 1, 1},
    {1024, 1, 0, 0, 1024, 1},         {3000, 767, 0, 0, 1024, 767},
};

TEST_F(PictureDecode, PlacementCases) {
    for (const auto& p : kPlacements) {
        SCOPED_TRACE(::testing::Message() << p.width << " x " << p.height);
        WriteFile(Path("placed.bmp"), MakeBmp(SolidPicture(p.width, p.height, kBlack), Format(1)));
        const Frame frame = Load(Path("placed.bmp"), false);
        const Frame expected = ExpectedFrame(
            [&](int x, int y) { return !(x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h); }, false);
        EXPECT_TRUE(SameFrame(expected, frame.data()));
    }
}

// The centred copy keeps every pixel in place (not only the outline).
TEST_F(PictureDecode, CentredCopyKeepsThePattern) {
    const Picture picture = PatternPicture(640, 480);
    WriteFile(Path("pattern.bmp"), MakeBmp(picture, Format(8)));
    EXPECT_TRUE(SameFrame(PlacedFrame(picture, 192, 144, false), Load(Path("pattern.bmp"), false).data()));
}

// Squeezing keeps one-pixel dark lines: a column of 2048 and a row of 1000 survive.
TEST_F(PictureDecode, SqueezeKeepsThinDarkLines) {
    const Picture wide{2048, 384, {kWhiteRgb, kBlack}, [](int x, int) { return x == 1001 ? 1 : 0; }};
    WriteFile(Path("wide.bmp"), MakeBmp(wide, Format(1)));
    EXPECT_TRUE(SameFrame(ExpectedFrame([](int x, int y) { return !(x == 500 && y >= 192 && y < 576); }, false),
                          Load(Path("wide.bmp"), false).data()));

    const Picture tall{800, 1000, {kWhiteRgb, kBlack}, [](int, int y) { return y == 501 ? 1 : 0; }};
    WriteFile(Path("tall.bmp"), MakeBmp(tall, Format(1)));
    EXPECT_TRUE(SameFrame(ExpectedFrame([](int x, int y) { return !(y == 384 && x >= 112 && x < 912); }, false),
                          Load(Path("tall.bmp"), false).data()));
}

// Squeezing combines colour values, not on/off pixels: blue and pale yellow are each on, and their
// AND (0, 0, 240) is off.
TEST_F(PictureDecode, SqueezeAndsColourValues) {
    const Picture picture{2048, 768, {kBlue, 0xFFFFF0}, [](int x, int) { return x % 2; }};
    WriteFile(Path("stripes.bmp"), MakeBmp(picture, Format(24)));
    const Frame frame = Load(Path("stripes.bmp"), false);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PictureDecode, JpegAndGif) {
    // Blocks of 16 keep JPEG flat, so the decoded colours are exact.
    const Picture blocks{1024, 768, {kBlack, kWhiteRgb}, [](int x, int y) { return (x / 16 + y / 16) % 3 == 0 ? 1 : 0; }};
    SaveWithQt(blocks, Path("blocks.jpg"), "JPG");
    EXPECT_TRUE(SameFrame(PlacedFrame(blocks, 0, 0, true), Load(Path("blocks.jpg"), true).data()));

    const Picture small = PatternPicture(101, 77);
    WriteFile(Path("small.bmp"), MakeBmp(small, Format(8)));
    Convert({Path("small.bmp"), Path("small.gif")});
    EXPECT_TRUE(SameFrame(PlacedFrame(small, 461, 345, false), Load(Path("small.gif"), false).data()));
    EXPECT_TRUE(messages.empty());
}

// Of an animated GIF only the first frame counts.
TEST_F(PictureDecode, GifFirstFrameOnly) {
    const Picture first = SolidPicture(64, 32, kBlack);
    const Picture second = SolidPicture(64, 32, kWhiteRgb);
    WriteFile(Path("first.bmp"), MakeBmp(first, Format(24)));
    WriteFile(Path("second.bmp"), MakeBmp(second, Format(24)));
    Convert({"-delay", "10", Path("first.bmp"), Path("second.bmp"), Path("anim.gif")});
    EXPECT_TRUE(SameFrame(PlacedFrame(first, 480, 368, false), Load(Path("anim.gif"), false).data()));
}

// The bitmap reader takes BMP only; the picture reader goes by content.
TEST_F(PictureDecode, ReadersAndContent) {
    const Picture picture = SolidPicture(16, 16, kBlack);
    SaveWithQt(picture, Path("real.jpg"), "JPG");
    WriteFile(Path("jpeg-inside.bmp"), ReadFile(Path("real.jpg")));
    WriteFile(Path("bmp-inside.jpg"), MakeBmp(picture, Format(24)));
    WriteFile(Path("jpeg-inside.gif"), ReadFile(Path("real.jpg")));

    int16_t result = 1;
    const Frame untouched(kBytes, 0x5A);
    EXPECT_EQ(Load(Path("jpeg-inside.bmp"), false, &result), untouched);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(messages, (std::vector<Message>{{"Error reading image file", 0x10}}));

    messages.clear();
    EXPECT_TRUE(SameFrame(PlacedFrame(picture, 504, 376, false), Load(Path("bmp-inside.jpg"), false).data()));
    EXPECT_TRUE(SameFrame(PlacedFrame(picture, 504, 376, false), Load(Path("jpeg-inside.gif"), false).data()));
    EXPECT_TRUE(messages.empty());
}

struct BrokenCase {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Damaged files fail with the reader's message and leave the target as it was.
TEST_F(PictureDecode, DamagedPicturesLeaveTheTarget) {
    auto bmp = MakeBmp(PatternPicture(40, 30), Format(24));
    auto header = bmp;
    header.resize(20);
    auto hugeWidth = bmp;
    hugeWidth[18] = 0xFF, hugeWidth[19] = 0xFF, hugeWidth[20] = 0xFF, hugeWidth[21] = 0x7F;
    const BrokenCase cases[] = {
        {"empty.bmp", {}},       {"header.bmp", header},     {"huge.bmp", hugeWidth},
        {"empty.jpg", {}},       {"text.gif", {'G', 'I', 'F', '8', '9', 'a'}},
        {"png.jpg", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        WriteFile(Path(c.name), c.bytes);
        int16_t result = 1;
        EXPECT_EQ(Load(Path(c.name), false, &result), Frame(kBytes, 0x5A));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(messages, (std::vector<Message>{{"Error reading image file", 0x10}}));
    }
}

}  // namespace
