// Shared helpers of the picture tests: pictures built byte by byte or written by Qt and ImageMagick,
// frames computed from a predicate, and a control-like fixture with a message recorder.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/frame_images.h"
#include "picture/frame_layout.h"

namespace picture_test {

using Frame = std::vector<uint8_t>;

// Colours as 0x00RRGGBB.
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhiteRgb = 0xFFFFFF;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kYellow = 0xFFFF00;

// A picture as a palette and an index per pixel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> palette;
    std::function<int(int x, int y)> index;
    uint32_t rgb(int x, int y) const { return palette[index(x, y)]; }
};

Picture SolidPicture(int width, int height, uint32_t rgb);
// Four colours (black, white, blue, yellow; white and blue are on) in a pattern that shows any shift.
Picture PatternPicture(int width, int height, int colours = 4);

bool IsOnRgb(uint32_t rgb);

enum Compression : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

struct BmpFormat {
    int bitsPerPixel = 24;
    uint32_t compression = BI_RGB;
    bool topDown = false;
    bool v4Header = false;                  // 108-byte header (carries an alpha mask)
    std::array<uint32_t, 4> masks{};        // red, green, blue, alpha for BI_BITFIELDS
    std::string label;
};

inline BmpFormat Format(int bitsPerPixel) {
    BmpFormat f;
    f.bitsPerPixel = bitsPerPixel;
    return f;
}

// Colours on both sides of the threshold, white and blue on, grey 240 and yellow off, in a pattern
// whose periods are prime to every squeeze ratio, so that squeezes AND different colours together.
Picture NearThresholdPicture(int width, int height);

struct GifFormat {
    int transparent = -1;        // the palette index the graphic control extension names
    bool localMap = false;       // the colours in the image's own table instead of the screen's
    bool interlaced = false;
    int left = 0, top = 0;       // where the image sits on the logical screen
    int screenWidth = 0, screenHeight = 0;  // 0: the image's own size
    std::string label;
};

// A GIF file of the picture (at most 256 colours) written by giflib.
void WriteGif(const Picture& picture, const GifFormat& format, const std::string& path);

// A BMP file image of the picture in the given format (palette formats use the picture's palette).
std::vector<uint8_t> MakeBmp(const Picture& picture, const BmpFormat& format);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Writes the picture through Qt in the format Qt picks by the suffix ("jpg" at quality 100, "bmp").
void SaveWithQt(const Picture& picture, const std::string& path, const char* format);
// Runs ImageMagick's convert on the given arguments (no shell); fails the test when it fails.
void Convert(const std::vector<std::string>& arguments);

// The frame of a predicate over the 1024 x 768 canvas.
Frame ExpectedFrame(const std::function<bool(int x, int y)>& on, bool mirrored);
// The frame of the picture placed with its top-left corner at (x0, y0) at its own size on white.
Frame PlacedFrame(const Picture& picture, int x0, int y0, bool mirrored);

// Compares two frames and describes the first differing pixel.
::testing::AssertionResult SameFrame(const Frame& expected, const uint8_t* actual);

struct Message {
    std::string text;
    uint32_t style = 0;
    friend bool operator==(const Message&, const Message&) = default;
};
void PrintTo(const Message& m, std::ostream* os);

// What a control lends its picture members, with the messages recorded.
class PictureFixture : public ::testing::Test {
protected:
    PictureFixture();

    std::string Path(const std::string& name) const;  // under the temporary folder
    automation::Bstr Name(const std::string& utf8) const { return automation::Bstr::fromUtf8(utf8); }
    void SetAppPath(const std::string& path) { appPath = automation::utf8ToUtf16(path); }

    QTemporaryDir dir;
    std::vector<uint8_t> frameBuffer;
    std::u16string appPath;
    std::vector<Message> messages;
    jbx::FrameImages images;
};

// Changes the working folder for one test and restores it.
class ScopedWorkingDirectory {
public:
    explicit ScopedWorkingDirectory(const std::string& path);
    ~ScopedWorkingDirectory();

private:
    std::string previous_;
};

}  // namespace picture_test
