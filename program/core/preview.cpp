#include "core/preview.h"

#include <algorithm>
#include <array>

namespace program {

namespace {

// 5- and 6-bit channel values on the 0 to 255 scale, rounded; values a channel cannot hold saturate.
uint8_t Scaled(unsigned v, unsigned maximum) { return static_cast<uint8_t>(std::min(255u, (v * 255 + maximum / 2) / maximum)); }

void ScaleChannels(PixelArray& pixels, unsigned redBlueMax, unsigned greenMax) {
    std::array<uint8_t, 256> redBlue{}, green{};
    for (unsigned v = 0; v < 256; ++v) {
        redBlue[v] = Scaled(v, redBlueMax);
        green[v] = Scaled(v, greenMax);
    }
    for (int y = 0; y < pixels.height(); ++y) {
        PixelBGR* p = pixels.row(y);
        for (int x = 0; x < pixels.width(); ++x) p[x] = {redBlue[p[x].Blue], green[p[x].Green], redBlue[p[x].Red]};
    }
}

}  // namespace

void ApplyGreyThreshold(PixelArray& pixels, int16_t depth, int16_t cutoff) {
    if (depth == 15) ScaleChannels(pixels, 31, 31);
    if (depth == 16) ScaleChannels(pixels, 31, 63);
    const int width = pixels.width();
    for (int y = 0; y < pixels.height(); ++y) {
        // The row as bytes, three to a pixel, so that the compiler can take several pixels at once.
        auto* p = reinterpret_cast<uint8_t*>(pixels.row(y));
        for (int x = 0; x < width; ++x) {
            const int sum = p[3 * x] + p[3 * x + 1] + p[3 * x + 2];
            // Adding one before dividing by three rounds thirds to the nearest whole number.
            const uint8_t v = (sum + 1) / 3 >= cutoff ? 255 : 0;
            p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
        }
    }
}

void PreviewPicture(PictureBox& box, bool mirror, int16_t cutoff) {
    PixelArray pixels;
    int16_t depth = 0;
    Module2::GetBitmapPixels(box, pixels, depth);
    ApplyGreyThreshold(pixels, depth, cutoff);
    if (mirror)
        Module2::SetBitmapPixelsMirrored(box, depth, pixels);
    else
        Module2::SetBitmapPixels(box, depth, pixels);
}

}  // namespace program
