// The fast readers against the generic decoders: every picture gives the same verdict and, when it
// loads, the same frame byte for byte. And pictures cut short are refused by both.
#include <gtest/gtest.h>

#include <random>

#include "picture/picture_files.h"
#include "picture_test_support.h"

namespace {

using namespace picture_test;
using jbx::frame::kBytes;
using jbx::picture::Decoders;
using jbx::picture::ImageKind;

struct Size {
    int width, height;
};

// Every placement: centred, at the corner, squeezed on one side or both, by whole and uneven ratios,
// odd widths (rows with padding) included.
const Size kPlacements[] = {
    {640, 480},  {1023, 767}, {1024, 500}, {800, 768},   {2048, 384}, {800, 1000}, {1100, 900},
    {1024, 768}, {1025, 769}, {1100, 768}, {1024, 900},  {1, 1},      {1024, 1},   {2100, 767},
    {37, 23},    {2048, 1536}, {3072, 20}, {100, 1537}, {1025, 767}, {5, 1000},  {2049, 3},
};

const Size kSomeSizes[] = {{1024, 768}, {37, 23}, {2048, 384}, {800, 1000}, {1025, 769}};

class PicturePaths : public PictureFixture {
protected:
    // Loads the file through both (and, unmirrored, the fast readers over its bytes in memory) and
    // compares; returns whether it loaded.
    bool LoadBoth(const std::string& path, ImageKind kind, bool mirrored) {
        Frame fast(kBytes, 0x5A), generic(kBytes, 0x5A);
        const std::u16string name = automation::utf8ToUtf16(path);
        const bool fastOk = jbx::picture::LoadPictureToFrame(name, kind, fast.data(), mirrored, fastSpace, Decoders::Fast);
        const bool genericOk =
            jbx::picture::LoadPictureToFrame(name, kind, generic.data(), mirrored, genericSpace, Decoders::Generic);
        EXPECT_EQ(fastOk, genericOk) << "fast and generic differ on whether it loads";
        EXPECT_TRUE(SameFrame(generic, fast.data())) << "mirrored " << mirrored;
        // The fast readers over the bytes in memory (a BMP from a file is read as it streams).
        if (mirrored) return fastOk && genericOk;
        const auto bytes = ReadFile(path);
        Frame memory(kBytes, 0x5A);
        EXPECT_EQ(jbx::picture::PictureToFrame(bytes.data(), bytes.size(), kind, memory.data(), mirrored, fastSpace,
                                               Decoders::Fast),
                  fastOk);
        EXPECT_TRUE(SameFrame(fast, memory.data())) << "from memory, mirrored " << mirrored;
        return fastOk && genericOk;
    }
    void ExpectSameBothWays(const std::string& path, ImageKind kind, bool mirroredToo = true) {
        for (bool mirrored : {false, true}) {
            if (mirrored && !mirroredToo) break;
            EXPECT_TRUE(LoadBoth(path, kind, mirrored)) << "mirrored " << mirrored;
        }
    }

    // One workspace each, kept across all cases, as a control keeps its own.
    jbx::picture::PictureWorkspace fastSpace, genericSpace;
};

TEST_F(PicturePaths, UncompressedBmpInEveryPlacement) {
    const BmpFormat formats[] = {
        {24, BI_RGB, false, false, {}, "24 bits"},
        {24, BI_RGB, true, false, {}, "24 bits top-down"},
        {32, BI_RGB, false, false, {}, "32 bits"},
        {32, BI_RGB, true, true, {}, "32 bits top-down, version 4 header"},
    };
    for (const auto& size : kPlacements) {
        const Picture picture = NearThresholdPicture(size.width, size.height);
        for (const auto& format : formats) {
            // Every placement in the first format; the others, whose rows differ only in how they
            // are read, in some.
            const bool some = std::any_of(std::begin(kSomeSizes), std::end(kSomeSizes),
                                          [&](const Size& s) { return s.width == size.width && s.height == size.height; });
            if (&format != &formats[0] && !some && size.width != 2048) continue;
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", " << format.label);
            WriteFile(Path("p.bmp"), MakeBmp(picture, format));
            // Mirroring is the packing's, the same for every way in: once per placement is enough.
            ExpectSameBothWays(Path("p.bmp"), ImageKind::Bitmap, &format == &formats[0]);
        }
    }
}

// ImageMagick writes version 5 headers: 24 bits as they stand, 32 bits with an alpha mask.
TEST_F(PicturePaths, BmpWithVersion5Headers) {
    for (const auto& size : kSomeSizes) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        WriteFile(Path("src.bmp"), MakeBmp(NearThresholdPicture(size.width, size.height), Format(24)));
        Convert({Path("src.bmp"), Path("v5.bmp")});
        ASSERT_EQ(ReadFile(Path("v5.bmp"))[14], 124);
        ExpectSameBothWays(Path("v5.bmp"), ImageKind::Bitmap);
        Convert({Path("src.bmp"), "-alpha", "on", Path("v5-alpha.bmp")});
        ExpectSameBothWays(Path("v5-alpha.bmp"), ImageKind::Bitmap);
    }
}

// The kinds the fast reader leaves to the generic decoder, and odd headers, come out the same.
TEST_F(PicturePaths, OtherBmpKindsAndOddHeaders) {
    const Picture picture = NearThresholdPicture(101, 77);
    const BmpFormat formats[] = {
        {8, BI_RGB, false, false, {}, "8 bits"},
        {8, BI_RLE8, false, false, {}, "RLE8"},
        {16, BI_RGB, false, false, {}, "16 bits"},
        {32, BI_BITFIELDS, false, false, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}, "32 bits bit fields"},
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.label);
        WriteFile(Path("k.bmp"), MakeBmp(picture, format));
        ExpectSameBothWays(Path("k.bmp"), ImageKind::Bitmap);
    }

    auto bmp = MakeBmp(picture, Format(24));
    struct Odd {
        std::string label;
        size_t at;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    const Odd odd[] = {
        {"offset before the end of the header", 10, {20, 0, 0, 0}, true},
        {"offset far past the end", 10, {0, 0, 0, 0x10}, false},
        {"offset with the top bit set", 10, {54, 0, 0, 0x80}, true},
        {"two planes", 26, {2, 0}, false},
        {"negative width", 18, {0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"zero height", 22, {0, 0, 0, 0}, false},
        {"header size 56", 14, {56, 0, 0, 0}, false},
        {"height larger than the data", 22, {0, 2, 0, 0}, false},
        {"compression 4", 30, {4, 0, 0, 0}, false},
    };
    for (const auto& c : odd) {
        SCOPED_TRACE(c.label);
        auto bytes = bmp;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(c.at));
        WriteFile(Path("odd.bmp"), bytes);
        EXPECT_EQ(LoadBoth(Path("odd.bmp"), ImageKind::Bitmap, false), c.loads);
    }
}

TEST_F(PicturePaths, GifVariants) {
    const GifFormat formats[] = {
        {-1, false, false, 0, 0, 0, 0, "global colours"},
        {4, false, false, 0, 0, 0, 0, "transparent grey"},
        {1, false, false, 0, 0, 0, 0, "transparent white"},
        {0, true, false, 0, 0, 0, 0, "local colours, transparent black"},
        {-1, false, true, 0, 0, 0, 0, "interlaced"},
        {-1, false, false, 3, 2, 0, 0, "image off the corner of the screen"},
        {2, true, true, 0, 0, 0, 0, "interlaced, local colours, transparent blue"},
    };
    for (const auto& size : kSomeSizes) {
        const Picture picture = NearThresholdPicture(size.width, size.height);
        for (const auto& format : formats) {
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", " << format.label);
            GifFormat f = format;
            if (f.left || f.top) f.screenWidth = size.width + f.left + 5, f.screenHeight = size.height + f.top + 1;
            WriteGif(picture, f, Path("p.gif"));
            ExpectSameBothWays(Path("p.gif"), ImageKind::Picture, &format == &formats[0]);
        }
    }
    // A screen larger than its only image, and a two-colour table.
    const Picture two{300, 200, {kBlack, kWhiteRgb}, [](int x, int y) { return (x + y) % 3 == 0; }};
    WriteGif(two, {-1, false, false, 0, 0, 400, 300, "larger screen"}, Path("screen.gif"));
    ExpectSameBothWays(Path("screen.gif"), ImageKind::Picture);
}

TEST_F(PicturePaths, JpegVariants) {
    const std::vector<std::string> variants[] = {
        {"-quality", "90", "-sampling-factor", "4:2:0"},
        {"-quality", "75", "-sampling-factor", "4:2:2"},
        {"-quality", "100", "-sampling-factor", "4:4:4"},
        {"-colorspace", "Gray"},
        {"-interlace", "Plane"},
        {"-colorspace", "CMYK"},
    };
    for (const auto& size : kSomeSizes) {
        const Picture picture = NearThresholdPicture(size.width, size.height);
        WriteFile(Path("src.bmp"), MakeBmp(picture, Format(24)));
        for (const auto& variant : variants) {
            // Every kind in two sizes, the common one in all.
            if (&variant != &variants[0] && &size - kSomeSizes >= 2) break;
            std::vector<std::string> args{Path("src.bmp")};
            args.insert(args.end(), variant.begin(), variant.end());
            args.push_back(Path("p.jpg"));
            SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height << ", " << variant[0] << " "
                                              << variant[1]);
            Convert(args);
            ExpectSameBothWays(Path("p.jpg"), ImageKind::Picture);
        }
    }
    SaveWithQt(NearThresholdPicture(1024, 768), Path("qt.jpg"), "JPG");
    ExpectSameBothWays(Path("qt.jpg"), ImageKind::Picture);
}

// Damaged data, in the picture's data and in its tables: the decoder warns and goes on, or stops, the
// same way on either path.
TEST_F(PicturePaths, DamagedJpegsAgree) {
    const Picture picture = NearThresholdPicture(320, 240);
    WriteFile(Path("src.bmp"), MakeBmp(picture, Format(24)));
    for (const char* interlace : {"None", "Plane"}) {
        Convert({Path("src.bmp"), "-quality", "85", "-interlace", interlace, Path("src.jpg")});
        const auto clean = ReadFile(Path("src.jpg"));
        std::mt19937 random(7);
        int loaded = 0;
        for (int round = 0; round < 24; ++round) {
            auto bytes = clean;
            // Past the start marker: in the tables and headers (odd rounds) or anywhere before the end
            // marker.
            const size_t span = round % 2 ? std::min<size_t>(600, bytes.size() - 4) : bytes.size() - 4;
            for (int k = 0; k < 1 + round % 3; ++k) {
                const size_t at = 2 + random() % span;
                bytes[at] = static_cast<uint8_t>(random());
            }
            SCOPED_TRACE(::testing::Message() << interlace << ", round " << round);
            WriteFile(Path("damaged.jpg"), bytes);
            loaded += LoadBoth(Path("damaged.jpg"), ImageKind::Picture, false) ? 1 : 0;
        }
        // Both kinds of outcome were seen: most damage is decoded past, some stops the decoder.
        EXPECT_GT(loaded, 12);
        EXPECT_LT(loaded, 24);
    }
}

// The picture reader goes by content whatever the name says; the bitmap reader takes BMP only.
TEST_F(PicturePaths, ContentDecidesTheReader) {
    const Picture picture = NearThresholdPicture(64, 48);
    WriteFile(Path("src.bmp"), MakeBmp(picture, Format(24)));
    Convert({Path("src.bmp"), Path("src.jpg")});
    WriteGif(picture, {}, Path("src.gif"));
    WriteFile(Path("bmp-inside.jpg"), ReadFile(Path("src.bmp")));
    WriteFile(Path("gif-inside.jpg"), ReadFile(Path("src.gif")));
    WriteFile(Path("jpeg-inside.gif"), ReadFile(Path("src.jpg")));
    for (const char* name : {"bmp-inside.jpg", "gif-inside.jpg", "jpeg-inside.gif"}) {
        SCOPED_TRACE(name);
        ExpectSameBothWays(Path(name), ImageKind::Picture);
    }
    WriteFile(Path("gif-inside.bmp"), ReadFile(Path("src.gif")));
    EXPECT_FALSE(LoadBoth(Path("gif-inside.bmp"), ImageKind::Bitmap, false));
}

struct Cut {
    std::string label;
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<size_t> keep;  // the lengths each copy is cut to
};

// A picture whose data ends before its last row is refused by every reader, with the message every
// unreadable picture gets, and the target keeps what it held.
TEST_F(PicturePaths, PicturesCutShortAreRefused) {
    const Picture picture = NearThresholdPicture(97, 61);
    Picture palette = picture;
    auto whole = [&](const std::string& name) { return ReadFile(Path(name)); };
    WriteGif(picture, {}, Path("whole.gif"));
    WriteGif(picture, {-1, false, true, 0, 0, 0, 0, ""}, Path("interlaced.gif"));
    WriteFile(Path("src.bmp"), MakeBmp(picture, Format(24)));
    Convert({Path("src.bmp"), "-quality", "90", Path("whole.jpg")});
    Convert({Path("src.bmp"), "-interlace", "Plane", Path("progressive.jpg")});

    std::vector<Cut> cuts;
    auto add = [&](const std::string& label, const std::string& name, std::vector<uint8_t> bytes, size_t tail) {
        const size_t n = bytes.size();
        cuts.push_back({label, name, std::move(bytes), {30, n / 2, n - tail}});
    };
    add("24-bit BMP", "c.bmp", MakeBmp(picture, Format(24)), 1);
    add("24-bit BMP top-down", "c.bmp", MakeBmp(picture, {24, BI_RGB, true, false, {}, ""}), 1);
    add("32-bit BMP", "c.bmp", MakeBmp(picture, Format(32)), 1);
    add("8-bit BMP", "c.bmp", MakeBmp(palette, Format(8)), 1);
    add("1-bit BMP", "c.bmp", MakeBmp(PatternPicture(97, 61, 2), Format(1)), 1);
    add("RLE8 BMP", "c.bmp", MakeBmp(palette, {8, BI_RLE8, false, false, {}, ""}), 3);
    add("RLE4 BMP", "c.bmp", MakeBmp(PatternPicture(97, 61), {4, BI_RLE4, false, false, {}, ""}), 3);
    add("GIF", "c.gif", whole("whole.gif"), 2);
    add("interlaced GIF", "c.gif", whole("interlaced.gif"), 2);
    add("JPEG", "c.jpg", whole("whole.jpg"), 1);
    add("progressive JPEG", "c.jpg", whole("progressive.jpg"), 1);
    add("BMP inside a .jpg", "c.jpg", MakeBmp(picture, Format(24)), 1);

    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.label);
        // The whole file loads.
        WriteFile(Path(cut.name), cut.bytes);
        const ImageKind kind = cut.name == "c.bmp" ? ImageKind::Bitmap : ImageKind::Picture;
        EXPECT_TRUE(LoadBoth(Path(cut.name), kind, false));
        for (size_t keep : cut.keep) {
            SCOPED_TRACE(::testing::Message() << "cut to " << keep << " of " << cut.bytes.size() << " bytes");
            WriteFile(Path(cut.name), std::vector<uint8_t>(cut.bytes.begin(), cut.bytes.begin() + static_cast<ptrdiff_t>(keep)));
            EXPECT_FALSE(LoadBoth(Path(cut.name), kind, false));
            messages.clear();
            Frame target(kBytes, 0x5A);
            EXPECT_EQ(images.LoadImageFile(automation::utf8ToUtf16(Path(cut.name)), target.data(), true), 0);
            EXPECT_EQ(target, Frame(kBytes, 0x5A));
            EXPECT_EQ(messages, (std::vector<Message>{{"Error reading image file", 0x10}}));
        }
    }
}

}  // namespace
