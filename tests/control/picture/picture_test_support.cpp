/*
 * Makes pictures as a palette plus an index function, writes them out as image files, and works
 * out the frames they should load as. GIF goes through giflib, BMP is put together byte by byte,
 * and Qt or ImageMagick's convert supply the rest. Expected frames come straight from the pixel
 * layout and threshold in jbx::frame, one pixel at a time. The fixture adds a temporary folder and
 * records messages. An ASSERT in these helpers leaves only the helper, so the calling test carries
 * on after the failure is noted.
 */
#include "picture_test_support.h"

#include <gif_lib.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <fstream>
#include <iterator>
#include <sstream>

namespace picture_test {

using jbx::frame::kBytes;
using jbx::frame::kHeight;
using jbx::frame::kWidth;

Picture SolidPicture(int width, int height, uint32_t rgb) {
    return {width, height, {rgb}, [](int, int) { return 0; }};
}

// The palette has four entries whatever the count, so colours must be 1 to 4. With 2, only black
// and white are used, which fits a 1-bit BMP. At (4, 3) the sum is 1 + 1 + 12 % 7 = 7, and 7 % 4
// picks index 3, yellow.
Picture PatternPicture(int width, int height, int colours) {
    return {width, height, {kBlack, kWhiteRgb, kBlue, kYellow},
            [colours](int x, int y) { return (x / 3 + y / 2 + (x * y) % 7) % colours; }};
}

// The 13 in the modulus is the palette's length, so the two must change together. At (10, 6) the
// sum is 70 + 66 + 2 * 2 = 140, and 140 % 13 = 10 gives 0xFFFFF0. Indexes reach 12, so a BMP needs
// at least 4 bits per pixel.
Picture NearThresholdPicture(int width, int height) {
    return {width, height,
            {kBlack, kWhiteRgb, kBlue, kYellow, 0xF0F0F0, 0xF1F0F0, 0xF0F0F1, 0xF0F1F0, 0x0000F1, 0xFFEFF0,
             0xFFFFF0, 0xF0F0FF, 0x00F1F0},
            [](int x, int y) { return (x * 7 + y * 11 + (x / 5) * (y / 3)) % 13; }};
}

void WriteGif(const Picture& p, const GifFormat& f, const std::string& path) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    // A GIF colour table holds a power of two of entries, at least 2: 13 colours need 4 bits, a
    // table of 16.
    int bits = 1;
    while ((1u << bits) < p.palette.size()) ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    for (size_t i = 0; i < p.palette.size(); ++i) {
        map->Colors[i] = {static_cast<GifByteType>(p.palette[i] >> 16), static_cast<GifByteType>(p.palette[i] >> 8),
                          static_cast<GifByteType>(p.palette[i])};
    }
    // The graphic control extension that names the transparent index belongs to GIF89a, hence true
    // here.
    EGifSetGifVersion(gif, true);
    const int sw = f.screenWidth ? f.screenWidth : p.width;
    const int sh = f.screenHeight ? f.screenHeight : p.height;
    bool ok = EGifPutScreenDesc(gif, sw, sh, 8, 0, f.localMap ? nullptr : map) == GIF_OK;
    if (f.transparent >= 0) {
        // Flag bit 0 says the transparent index counts, the next two bytes are a zero delay, and
        // the last is the index. The extension applies to the image that follows it, so it goes
        // out before the image descriptor.
        const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, f.left, f.top, p.width, p.height, f.interlaced, f.localMap ? map : nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(p.width));
    auto put = [&](int y) {
        for (int x = 0; x < p.width; ++x) line[x] = static_cast<GifPixelType>(p.index(x, y));
        ok = ok && EGifPutLine(gif, line.data(), p.width) == GIF_OK;
    };
    // giflib writes lines in the order it gets them, so the interlaced order is made here. For 10
    // rows the passes are 0 8, then 4, then 2 6, then 1 3 5 7 9.
    if (f.interlaced) {
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = kStart[pass]; y < p.height; y += kStep[pass]) put(y);
        }
    } else {
        for (int y = 0; y < p.height; ++y) put(y);
    }
    // giflib keeps its own copies of the table, so this one is still ours to free.
    GifFreeMapObject(map);
    // The close stands before "&& ok" so that it runs even when an earlier step failed.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    ASSERT_TRUE(ok) << GifErrorString(error);
}

// IsOn takes red in the low byte, the reverse of the pictures' 0x00RRGGBB: yellow 0xFFFF00 is
// passed as 0x00FFFF.
bool IsOnRgb(uint32_t rgb) {
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return jbx::frame::IsOn(r | g << 8 | b << 16);
}

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8 & 0xFF);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
// Overwrites four bytes already there, low byte first; at + 4 must not pass the end.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = v >> (8 * i) & 0xFF;
}

// Scales an 8-bit component into a mask's field.
uint32_t Field(uint32_t value8, uint32_t mask) {
    // Without this the search for the lowest set bit below would never find one.
    if (!mask) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    // Holds for masks whose bits are contiguous. Adding 127 rounds to nearest: 240 into 0x03E0 has
    // max 31, so (7440 + 127) / 255 = 29, stored as 0x03A0.
    const uint32_t max = mask >> shift;
    return ((value8 * max + 127) / 255) << shift & mask;
}

std::vector<uint8_t> PixelRow(const Picture& p, const BmpFormat& f, int y) {
    std::vector<uint8_t> row;
    const int bpp = f.bitsPerPixel;
    if (bpp <= 8) {
        uint32_t acc = 0;
        int bits = 0;
        for (int x = 0; x < p.width; ++x) {
            // The leftmost pixel ends up in the highest bits. An index too large for bpp bits
            // would spill into its neighbour.
            acc = acc << bpp | static_cast<uint32_t>(p.index(x, y));
            bits += bpp;
            if (bits == 8) {
                row.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                bits = 0;
            }
        }
        // Moves a part-filled last byte up to the high bits: 97 pixels at 1 bit leave one bit,
        // shifted by 7.
        if (bits) row.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    } else {
        for (int x = 0; x < p.width; ++x) {
            const uint32_t rgb = p.rgb(x, y);
            const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
            if (bpp == 24) {
                row.insert(row.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)});
                continue;
            }
            // The format's masks count only with BI_BITFIELDS; otherwise 16 bits means 5-5-5 and
            // 32 bits means plain 8-8-8.
            std::array<uint32_t, 4> m = f.masks;
            if (f.compression != BI_BITFIELDS) {
                m = bpp == 16 ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                              : std::array<uint32_t, 4>{0xFF0000, 0x00FF00, 0x0000FF, 0};
            }
            // Alpha, where there is a mask for it, is left at 0: the pixels must count by colour alone.
            const uint32_t v = Field(r, m[0]) | Field(g, m[1]) | Field(b, m[2]);
            if (bpp == 16) {
                Put16(row, v);
            } else {
                Put32(row, v);
            }
        }
    }
    while (row.size() % 4) row.push_back(0);
    return row;
}

// Runs of one index, as RLE8 or RLE4 encode them, one row after the other from the bottom.
std::vector<uint8_t> RunLengthBody(const Picture& p, int bpp) {
    std::vector<uint8_t> out;
    for (int y = p.height - 1; y >= 0; --y) {
        int x = 0;
        while (x < p.width) {
            // A run holds at least the pixel at x, so its count is never 0, which would be read as
            // an escape. It stops at 255 to fit a byte: 300 equal pixels become runs of 255 and
            // 45.
            int end = x;
            while (end < p.width && end - x < 255 && p.index(end, y) == p.index(x, y)) ++end;
            const auto i = static_cast<uint8_t>(p.index(x, y));
            out.push_back(static_cast<uint8_t>(end - x));
            // An RLE4 run alternates between the two halves of its byte, so both hold the same
            // index, which must be below 16.
            out.push_back(bpp == 8 ? i : static_cast<uint8_t>(i << 4 | i));
            x = end;
        }
        // 0, 0 ends a row; 0, 1 after the last row ends the bitmap.
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

}  // namespace

std::vector<uint8_t> MakeBmp(const Picture& p, const BmpFormat& f) {
    std::vector<uint8_t> body;
    if (f.compression == BI_RLE8 || f.compression == BI_RLE4) {
        // Run-length rows go bottom-up regardless of topDown, so topDown must stay false for these
        // formats.
        body = RunLengthBody(p, f.compression == BI_RLE8 ? 8 : 4);
    } else {
        for (int i = 0; i < p.height; ++i) {
            const int y = f.topDown ? i : p.height - 1 - i;
            const auto row = PixelRow(p, f, y);
            body.insert(body.end(), row.begin(), row.end());
        }
    }
    const uint32_t headerSize = f.v4Header ? 108 : 40;
    // A version 4 header has its own mask fields; with the 40-byte header the masks follow it.
    const bool masksAfterHeader = f.compression == BI_BITFIELDS && !f.v4Header;
    const uint32_t paletteEntries = f.bitsPerPixel <= 8 ? (1u << f.bitsPerPixel) : 0;

    std::vector<uint8_t> out;
    out.insert(out.end(), {'B', 'M'});
    Put32(out, 0);  // file size, set below
    Put32(out, 0);
    Put32(out, 0);  // offset of the pixels, set below
    Put32(out, headerSize);
    Put32(out, static_cast<uint32_t>(p.width));
    // A negative height marks rows stored from the top: -61 is written as 0xFFFFFFC3.
    Put32(out, static_cast<uint32_t>(f.topDown ? -p.height : p.height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(f.bitsPerPixel));
    Put32(out, f.compression);
    Put32(out, static_cast<uint32_t>(body.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, paletteEntries);
    Put32(out, 0);
    if (f.v4Header) {
        for (uint32_t m : f.masks) Put32(out, m);
        Put32(out, 0x73524742);  // 'sRGB'
        for (int i = 0; i < 12; ++i) Put32(out, 0);  // endpoints and gamma
    }
    if (masksAfterHeader) {
        for (int i = 0; i < 3; ++i) Put32(out, f.masks[i]);
    }
    for (uint32_t i = 0; i < paletteEntries; ++i) {
        // Table entries past the picture's palette are black, and colours past the table's size
        // are dropped.
        const uint32_t rgb = i < p.palette.size() ? p.palette[i] : 0;
        out.insert(out.end(), {static_cast<uint8_t>(rgb & 0xFF), static_cast<uint8_t>(rgb >> 8 & 0xFF),
                               static_cast<uint8_t>(rgb >> 16 & 0xFF), 0});
    }
    // Everything before the pixels is now written, so the size is their offset: 54 for plain 24
    // bits, 54 + 1024 = 1078 for 8 bits.
    Set32(out, 10, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), body.begin(), body.end());
    Set32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncating matters when a shorter copy replaces a longer file of the same name.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no failure, so check before indexing.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void SaveWithQt(const Picture& p, const std::string& path, const char* format) {
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // QRgb has the same colour order as the palette; Format_RGB32 expects the top byte to be
        // 0xFF.
        for (int x = 0; x < p.width; ++x) row[x] = 0xFF000000u | p.rgb(x, y);
    }
    ASSERT_TRUE(image.save(QString::fromStdString(path), format, 100)) << path;
}

void Convert(const std::vector<std::string>& arguments) {
    QStringList args;
    for (const auto& a : arguments) args << QString::fromStdString(a);
    QProcess process;
    process.start("convert", args);
    // Also fails when convert cannot be started. The exit code means something only after a normal
    // exit, so that is checked first.
    ASSERT_TRUE(process.waitForFinished(60000)) << "convert did not finish";
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

Frame ExpectedFrame(const std::function<bool(int x, int y)>& on, bool mirrored) {
    Frame frame(kBytes, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!on(x, y)) continue;
            // Mirroring changes only where the bit lands; the predicate still gets unmirrored
            // coordinates.
            const auto at = jbx::frame::PixelPosition(x, y, mirrored);
            frame[at.byte] |= static_cast<uint8_t>(1u << at.bit);
        }
    }
    return frame;
}

Frame PlacedFrame(const Picture& p, int x0, int y0, bool mirrored) {
    return ExpectedFrame(
        [&](int x, int y) {
            // Canvas pixels outside the picture are on, as white is. With x0 = 192, x = 191 gives
            // px = -1, outside, and 192 gives column 0. A negative x0 or y0 crops the picture.
            const int px = x - x0, py = y - y0;
            if (px < 0 || py < 0 || px >= p.width || py >= p.height) return true;
            return IsOnRgb(p.rgb(px, py));
        },
        mirrored);
}

::testing::AssertionResult SameFrame(const Frame& expected, const uint8_t* actual) {
    int differing = 0;
    int first = -1;
    for (int i = 0; i < kBytes; ++i) {
        if (expected[i] != actual[i]) {
            if (first < 0) first = i;
            ++differing;
        }
    }
    if (!differing) return ::testing::AssertionSuccess();
    std::ostringstream text;
    // A row is 1024 / 8 = 128 bytes, so byte 1000 is row 7, byte 104. std::hex comes after the
    // decimal numbers because it sticks, and int{} prints the bytes as numbers, not characters.
    text << differing << " bytes differ; first at byte " << first << " (row " << first / 128 << ", byte "
         << first % 128 << "): expected 0x" << std::hex << int{expected[first]} << ", got 0x" << int{actual[first]};
    return ::testing::AssertionFailure() << text.str();
}

void PrintTo(const Message& m, std::ostream* os) { *os << "{\"" << m.text << "\", style " << m.style << "}"; }

// Members are built in the order the header declares them: dir before appPath, which is read from
// it, and images last, since it is handed pointers to the buffer and the path. Resizing
// frameBuffer later could leave its pointer dangling.
PictureFixture::PictureFixture()
    : frameBuffer(kBytes, 0x5A),
      appPath(dir.path().toStdU16String()),
      images(jbx::PictureContext{frameBuffer.data(), &appPath, [this](const std::string& text, uint32_t style) {
                                     messages.push_back({text, style});
                                     return 1;
                                 }}) {}

std::string PictureFixture::Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& path) {
    char buffer[4096];
    // If the current folder cannot be read, previous_ stays empty and the destructor does not try
    // to go back.
    if (::getcwd(buffer, sizeof buffer)) previous_ = buffer;
    EXPECT_EQ(::chdir(path.c_str()), 0) << path;
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}

}  // namespace picture_test
