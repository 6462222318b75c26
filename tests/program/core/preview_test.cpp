// The black-and-white preview: the grey threshold's rounding, the channel scale at 15 and 16 bits, and
// the picture box it works on.
#include <gtest/gtest.h>

#include "core/preview.h"

using namespace program;

namespace {

struct ThresholdCase {
    PixelBGR pixel;
    int16_t depth;
    int16_t cutoff;
    bool white;
};

TEST(Preview, GreyIsTheRoundedMeanOfTheChannelsAgainstTheCutoff) {
    const ThresholdCase cases[] = {
        {{41, 40, 40}, 24, 40, true},    // 40.33 rounds to 40
        {{40, 40, 39}, 32, 40, true},    // 39.67 rounds to 40
        {{40, 39, 39}, 32, 40, false},   // 39.33 rounds to 39
        {{128, 128, 128}, 24, 200, false},
        {{0, 0, 0}, 32, 0, true},        // threshold 0: everything white
        {{255, 255, 255}, 8, 200, true},
        {{199, 200, 200}, 32, 200, true},
        // 15 and 16 bits on the 0 to 255 scale: 31 is 255, 5 is 41, green 10 of 63 is 40.
        {{31, 31, 31}, 15, 200, true},
        {{5, 5, 5}, 15, 40, true},
        {{4, 4, 4}, 15, 40, false},
        {{5, 10, 5}, 16, 40, true},
        {{31, 63, 31}, 16, 200, true},
        {{4, 9, 4}, 16, 40, false},
    };
    for (const ThresholdCase& c : cases) {
        PixelArray pixels(2, 1);
        pixels(0, 0) = c.pixel;
        pixels(1, 0) = c.pixel;
        ApplyGreyThreshold(pixels, c.depth, c.cutoff);
        const uint8_t v = c.white ? 255 : 0;
        EXPECT_EQ(pixels(0, 0), (PixelBGR{v, v, v}))
            << int(c.pixel.Red) << "," << int(c.pixel.Green) << "," << int(c.pixel.Blue) << " at " << c.depth
            << " cutoff " << c.cutoff;
        EXPECT_EQ(pixels(1, 0), pixels(0, 0));
    }
}

// A 4 x 2 picture whose left half is bright and right half dark, at the display's depth.
PictureBox HalfBright(int depth, Rgb16Layout layout = Rgb16Layout::Rgb565) {
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(qRgb(20, 20, 20));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) picture.setPixel(x, y, qRgb(200, 210, 220));
    PictureBox box{DisplayDevice(depth, layout)};
    box.LoadPicture(picture);
    return box;
}

TEST(Preview, WritesTheBlackAndWhitePictureBackStraightOrMirroredAtEveryDepth) {
    struct Case {
        int depth;
        Rgb16Layout layout;
    };
    for (const Case& c : {Case{16, Rgb16Layout::Rgb555}, Case{16, Rgb16Layout::Rgb565}, Case{24, {}}, Case{32, {}}}) {
        for (bool mirror : {false, true}) {
            PictureBox box = HalfBright(c.depth, c.layout);
            PreviewPicture(box, mirror, 40);
            const QImage shown = box.Picture();
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    const bool white = mirror ? x >= 2 : x < 2;
                    EXPECT_EQ(shown.pixel(x, y), white ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                        << c.depth << (mirror ? " mirrored" : "") << " at " << x << "," << y;
                }
        }
    }
}

TEST(Preview, PaletteDisplayPreviewsThroughTheMatchedPalette) {
    QImage picture(3, 1, QImage::Format_Indexed8);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    picture.setPixel(0, 0, 1);
    picture.setPixel(1, 0, 0);
    picture.setPixel(2, 0, 0);
    PictureBox box{DisplayDevice(8)};
    box.LoadPicture(picture);
    PreviewPicture(box, true, 128);
    const QImage shown = box.Picture();
    EXPECT_EQ(shown.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0));

    // A picture without a palette on a palette display: the preview refuses and the image stays.
    PictureBox plain{DisplayDevice(8)};
    plain.LoadPicture(picture.convertToFormat(QImage::Format_RGB32));
    const std::vector<uint8_t> before = plain.image().bits();
    EXPECT_THROW(PreviewPicture(plain, false, 40), DDBError);
    EXPECT_EQ(plain.image().bits(), before);
}

}  // namespace
