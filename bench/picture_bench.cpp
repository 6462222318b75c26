// Loading pictures into a frame image, beside the plain decode of the same file (Qt's decoders, and
// the decoders of the fast readers alone), the generic path, and the raster layer's own steps. The
// pictures are made at start-up in a temporary folder, or taken from JBX_BENCH_PICTURES (scene.bmp,
// scene.jpg, scene.gif, big.bmp) so that bench/picture_compare.py times the same files.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <turbojpeg.h>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "picture/frame_images.h"
#include "files.h"
#include "picture/frame_layout.h"
#include "picture/gif_lzw.h"
#include "picture/picture_files.h"
#include "picture/raster.h"

namespace {

// A picture with smooth areas and edges, so JPEG and GIF see ordinary content.
QImage Scene(int width, int height) {
    // Format_RGB32 keeps each pixel in a 32-bit word, so a row can be written through a QRgb
    // pointer without going through setPixel.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Compares squared distances, so no root is needed. The radius is a third of the
            // height: at 768 rows, 768 * 768 / 9 = 65536, which is 256 squared.
            const bool disc = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < height * height / 9;
            // Red and green ramp with x and y up to 254: at width 1024 the last column gives 1023
            // * 255 / 1024 = 254. Outside the disc, blue alternates between 0 and 200 in squares
            // of 32 pixels, which gives the hard edges.
            const int r = x * 255 / width, g = y * 255 / height, b = disc ? 255 : ((x / 32 + y / 32) % 2) * 200;
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// The paths of the four pictures the benchmarks read. The temporary folder belongs to this object
// and is removed with it, so the object has to live as long as a benchmark may still open a file.
struct Files {
    QTemporaryDir dir;
    std::string bmp, jpg, gif, bigBmp;

    Files() {
        // With a folder given, the paths are only put together: nothing is written, and a missing
        // picture shows up later, when a benchmark reads it.
        if (const char* given = std::getenv("JBX_BENCH_PICTURES")) {
            const std::string base = given;
            bmp = base + "/scene.bmp", jpg = base + "/scene.jpg", gif = base + "/scene.gif", bigBmp = base + "/big.bmp";
            return;
        }
        const QString base = dir.path();
        const QImage scene = Scene(1024, 768);
        bmp = (base + "/scene.bmp").toStdString();
        jpg = (base + "/scene.jpg").toStdString();
        gif = (base + "/scene.gif").toStdString();
        bigBmp = (base + "/big.bmp").toStdString();
        // The BMP must be on disk before the GIF step below, which converts from it. The JPEG is
        // saved at quality 90. A failure ends the program, since the benchmarks have nothing to
        // measure without the files.
        if (!scene.save(QString::fromStdString(bmp), "BMP") || !scene.save(QString::fromStdString(jpg), "JPG", 90) ||
            !Scene(2048, 1536).save(QString::fromStdString(bigBmp), "BMP")) {
            std::fprintf(stderr, "cannot write the pictures\n");
            std::exit(1);
        }
        // Qt reads GIF but does not write it, hence the outside program. execute waits for it to
        // finish and returns a negative value when it cannot be started or crashes, so the test
        // against 0 covers those cases as well as an error exit.
        if (QProcess::execute("convert", {QString::fromStdString(bmp), QString::fromStdString(gif)}) != 0) {
            std::fprintf(stderr, "convert failed: GIF pictures need ImageMagick\n");
            std::exit(1);
        }
    }
};

Files& files() {
    // Made at the first call and kept until the program ends. Callers fetch their path before
    // their timed loop, so making the pictures is not counted in a measurement.
    static Files f;
    return f;
}

void Decode(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        // A new image for each pass, so every pass pays for opening and reading the file and for
        // allocating the pixels as well as for decoding.
        QImage image;
        benchmark::DoNotOptimize(image.load(QString::fromStdString(path)));
        benchmark::DoNotOptimize(image.bits());
    }
}

void LoadToBuffer(benchmark::State& state, const std::string& path) {
    // The context below is given the addresses of frameBuffer and appPath, so both are declared
    // before images and outlive it.
    std::vector<uint8_t> frameBuffer(jbx::frame::kBytes);
    std::u16string appPath = u"/";
    jbx::FrameImages images(jbx::PictureContext{frameBuffer.data(), &appPath, {}});
    // One byte longer than a frame, with lower bound 0: the valid indices run from 0 to kBytes. It
    // is allocated once, outside the timing.
    automation::Variant buffer =
        automation::Variant::array(automation::SafeArrayCreateVector(automation::VT_UI1, 0, jbx::frame::kBytes + 1));
    const automation::Bstr name = automation::Bstr::fromUtf8(path);
    for (auto _ : state) {
        if (images.LoadImageFileToBuffer(name, buffer, 0) != 1) {
            state.SkipWithError("load failed");
            break;
        }
        // Makes the compiler treat the written buffer as observed, so the stores cannot be dropped
        // as unused.
        benchmark::ClobberMemory();
    }
}

// The generic path alone: Qt's decoders and the canvas, as before the fast readers.
void LoadGeneric(benchmark::State& state, const std::string& path, jbx::picture::ImageKind kind) {
    std::vector<uint8_t> frame(jbx::frame::kBytes);
    // Frame and workspace are kept across passes, so whatever the workspace retains is reused and
    // a pass is not charged for building it anew.
    jbx::picture::PictureWorkspace workspace;
    const std::u16string name = automation::utf8ToUtf16(path);
    for (auto _ : state) {
        if (!jbx::picture::LoadPictureToFrame(name, kind, frame.data(), false, workspace,
                                              jbx::picture::Decoders::Generic)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

// The whole file; empty when it cannot be read whole.
std::vector<uint8_t> Contents(const std::string& path) {
    jbx::files::FileDescriptor fd(jbx::files::OpenForReading(automation::utf8ToUtf16(path)));
    // The size is asked for only when the file opened; both a failed open and a missing size end
    // in the same empty result.
    const auto size = fd ? jbx::files::RegularFileSize(fd.get()) : std::nullopt;
    if (!size) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(*size));
    // The expected size is cast to the signed type, so a negative result from the read compares as
    // unequal instead of turning into a huge unsigned number.
    if (jbx::files::readUpTo(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    return bytes;
}

// Reading the file into a kept buffer: the floor of every path.
void ReadFile(benchmark::State& state, const std::string& path) {
    // Reads the file once to learn its size, which normally also leaves it in the system's page
    // cache, so the timed passes measure copying more than the disk.
    std::vector<uint8_t> buffer(Contents(path).size());
    // No return is needed: once a benchmark is marked as skipped before its loop, the loop body
    // does not run.
    if (buffer.empty()) state.SkipWithError(("cannot read " + path).c_str());
    const std::u16string name = automation::utf8ToUtf16(path);
    for (auto _ : state) {
        // Opening is timed too, and so is closing, which happens when fd goes out of scope at the
        // end of each pass.
        jbx::files::FileDescriptor fd(jbx::files::OpenForReading(name));
        if (jbx::files::readUpTo(fd.get(), buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
            state.SkipWithError(("cannot read " + path).c_str());
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

// The same decoder alone, whole pictures through TurboJPEG from memory into the pixel order the fast
// reader uses; the reader decodes a scanline at a time instead and judges each row while it is hot.
void BM_DecodeTurboJpeg_Jpeg1024x768(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Contents(files().jpg);
    // One decompressor serves every pass, so its creation is not timed. The loop leaves by break
    // on an error, so the tjDestroy after it is reached either way.
    tjhandle tj = tjInitDecompress();
    std::vector<uint32_t> pixels(size_t{1024} * 768);
    for (auto _ : state) {
        // 4096 is the row pitch in bytes: 1024 pixels of 4 bytes. With 768 rows that fills the
        // 3,145,728 bytes of pixels exactly.
        if (tjDecompress2(tj, bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(pixels.data()), 1024, 4096, 768,
                          TJPF_RGBX, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
        benchmark::ClobberMemory();
    }
    tjDestroy(tj);
}

// A GIF in memory opened by giflib up to its first image's descriptor; closed with the object.
class GifInMemory {
public:
    // Keeps a reference to the bytes, not a copy, so the vector must outlive this object.
    explicit GifInMemory(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
        int error = 0;
        // giflib calls Read during the open to fetch the header, and this object is its user data.
        // That works because at_ already has its initial 0 before the constructor body runs.
        gif_ = DGifOpen(this, Read, &error);
        bool ok = gif_ != nullptr;
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        // giflib reads strictly forward, so extension records ahead of the image must be consumed
        // whole, sub-block by sub-block, until it hands back a null block. If the open failed, ok
        // is false and no giflib call is made on the null handle.
        while (ok && DGifGetRecordType(gif_, &type) == GIF_OK && type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            ok = DGifGetExtension(gif_, &code, &block) == GIF_OK;
            while (ok && block) ok = DGifGetExtensionNext(gif_, &block) == GIF_OK;
        }
        // The type test also catches a file that ends without an image and a failed record read,
        // both of which leave the loop with ok still true.
        ok_ = ok && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif_) == GIF_OK;
    }
    ~GifInMemory() {
        if (gif_) DGifCloseFile(gif_, nullptr);
    }
    // A copy would close the same giflib handle twice, and the handle's user data points at this
    // one object.
    GifInMemory(const GifInMemory&) = delete;
    GifInMemory& operator=(const GifInMemory&) = delete;

    // The image descriptor was read.
    bool ok() const { return ok_; }
    // Null when the open failed, so check ok() first. The handle stays owned by this object.
    GifFileType* get() const { return gif_; }

private:
    static int Read(GifFileType* gif, GifByteType* into, int count) {
        auto* self = static_cast<GifInMemory*>(gif->UserData);
        // at_ never passes the size, so the subtraction cannot wrap. With 10 bytes left and 13
        // asked for, 10 are copied and returned; at the end it returns 0, which giflib sees as a
        // short read.
        const size_t n = std::min(static_cast<size_t>(count), self->bytes_.size() - self->at_);
        std::memcpy(into, self->bytes_.data() + self->at_, n);
        self->at_ += n;
        return static_cast<int>(n);
    }

    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
    GifFileType* gif_ = nullptr;
    bool ok_ = false;
};

// giflib alone, from memory to palette indices.
void BM_DecodeGiflib_Gif1024x768(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Contents(files().gif);
    std::vector<uint8_t> indices(size_t{1024} * 768);
    for (auto _ : state) {
        // A decoded handle cannot be rewound, so each pass opens the GIF again and the parsing up
        // to the image descriptor is part of the time.
        GifInMemory gif(bytes);
        bool ok = gif.ok();
        // ok is tested first, so the handle is not touched after a failed open, and decoding stops
        // at the first bad line.
        for (int y = 0; ok && y < gif.get()->Image.Height; ++y)
            ok = DGifGetLine(gif.get(), indices.data() + y * 1024, 1024) == GIF_OK;
        if (!ok) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

// The fast reader's own expander alone, over the same image's data joined as the reader joins it.
void BM_DecodeExpand_Gif1024x768(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Contents(files().gif);
    std::vector<uint8_t> codes;
    int codeSize = 0;
    bool ok = false;
    {
        // The scope closes giflib before the timing starts; by then the blocks have been copied
        // into codes, because giflib reuses its block buffer.
        GifInMemory gif(bytes);
        GifByteType* block = nullptr;
        ok = gif.ok() && DGifGetCode(gif.get(), &codeSize, &block) == GIF_OK;
        while (ok && block) {
            // A block starts with its own length: for a block of 255 data bytes, block[0] is 255
            // and bytes 1 to 255 are appended. The length bytes must stay out, or the code stream
            // would be broken up by them.
            codes.insert(codes.end(), block + 1, block + 1 + block[0]);
            ok = DGifGetCodeNext(gif.get(), &block) == GIF_OK;
        }
    }
    // Taken before the padding is added, since Expand is told the length of the real data only.
    const size_t data = codes.size();
    codes.resize(data + jbx::picture::gif::kExpandInputPadding);
    const size_t count = size_t{1024} * 768;
    std::vector<uint8_t> out(count + jbx::picture::gif::kExpandSlack);
    uint8_t roots[256];
    // An identity table, roots[5] = 5 for instance, so no palette is applied to the values.
    for (int i = 0; i < 256; ++i) roots[i] = static_cast<uint8_t>(i);
    for (auto _ : state) {
        // A failure in the preparation above is reported here as well, on the first pass.
        if (!ok || !jbx::picture::gif::Expand(codes.data(), data, codeSize, roots, out.data(), count)) {
            state.SkipWithError("expander failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["codes_bytes"] = static_cast<double>(data);
}

using jbx::picture::ImageKind;
// The sizes in these names describe the generated pictures; files taken from a given folder run
// under the same names.
void BM_ReadFile_Bmp1024x768(benchmark::State& s) { ReadFile(s, files().bmp); }
void BM_Decode_Bmp1024x768(benchmark::State& s) { Decode(s, files().bmp); }
// BMP files are loaded as ImageKind::Bitmap, JPEG and GIF files as ImageKind::Picture.
void BM_LoadGeneric_Bmp1024x768(benchmark::State& s) { LoadGeneric(s, files().bmp, ImageKind::Bitmap); }
void BM_LoadImageFileToBuffer_Bmp1024x768(benchmark::State& s) { LoadToBuffer(s, files().bmp); }
void BM_Decode_Jpeg1024x768(benchmark::State& s) { Decode(s, files().jpg); }
void BM_LoadGeneric_Jpeg1024x768(benchmark::State& s) { LoadGeneric(s, files().jpg, ImageKind::Picture); }
void BM_LoadImageFileToBuffer_Jpeg1024x768(benchmark::State& s) { LoadToBuffer(s, files().jpg); }
void BM_Decode_Gif1024x768(benchmark::State& s) { Decode(s, files().gif); }
void BM_LoadGeneric_Gif1024x768(benchmark::State& s) { LoadGeneric(s, files().gif, ImageKind::Picture); }
void BM_LoadImageFileToBuffer_Gif1024x768(benchmark::State& s) { LoadToBuffer(s, files().gif); }
void BM_ReadFile_Bmp2048x1536(benchmark::State& s) { ReadFile(s, files().bigBmp); }
void BM_Decode_Bmp2048x1536(benchmark::State& s) { Decode(s, files().bigBmp); }
void BM_LoadGeneric_Bmp2048x1536(benchmark::State& s) { LoadGeneric(s, files().bigBmp, ImageKind::Bitmap); }
void BM_LoadImageFileToBuffer_Bmp2048x1536(benchmark::State& s) { LoadToBuffer(s, files().bigBmp); }

void BM_PackFrame(benchmark::State& state) {
    jbx::picture::Raster canvas(jbx::frame::kWidth, jbx::frame::kHeight);
    // A fixed seed gives the same pixels in every run, so results can be compared.
    std::mt19937 random(1);
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) canvas.setPixel(x, y, random());
    std::vector<uint8_t> frame(jbx::frame::kBytes);
    const bool mirrored = state.range(0) != 0;
    for (auto _ : state) {
        jbx::frame::PackFrame(canvas, frame.data(), mirrored);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * jbx::frame::kBytes);
}

// Packing a decoded picture as Qt delivers it (0xAARRGGBB), full size.
void BM_PackFrame_DecodedImage(benchmark::State& state) {
    QImage image = Scene(jbx::frame::kWidth, jbx::frame::kHeight);
    // Shares the pixels with image instead of copying them. They are read through constBits
    // because bits would detach the shared image and make a deep copy.
    auto keep = std::make_shared<QImage>(image);
    // The stride is given in pixels, hence bytesPerLine() / 4. The last argument hands over shared
    // ownership, so the pixels stay valid for as long as the view holds it.
    const jbx::picture::Raster decoded = jbx::picture::Raster::View(
        keep->width(), keep->height(), keep->bytesPerLine() / 4, reinterpret_cast<const uint32_t*>(keep->constBits()),
        jbx::picture::PixelOrder::Argb, keep);
    std::vector<uint8_t> frame(jbx::frame::kBytes);
    for (auto _ : state) {
        jbx::frame::PackFrame(decoded, frame.data(), false);
        benchmark::ClobberMemory();
    }
}

// The canvas layer's squeeze of a decoded 2048 x 1536 picture onto the canvas (2:1 both ways).
void BM_Stretch_2048x1536(benchmark::State& state) {
    QImage image = Scene(2048, 1536);
    auto keep = std::make_shared<QImage>(image);
    const jbx::picture::Raster decoded = jbx::picture::Raster::View(
        keep->width(), keep->height(), keep->bytesPerLine() / 4, reinterpret_cast<const uint32_t*>(keep->constBits()),
        jbx::picture::PixelOrder::Argb, keep);
    jbx::picture::Raster canvas(jbx::frame::kWidth, jbx::frame::kHeight);
    for (auto _ : state) {
        // The target rectangle is the whole canvas, so each pass overwrites the previous result
        // and the canvas needs no clearing.
        jbx::picture::Stretch(canvas, {0, 0, jbx::frame::kWidth, jbx::frame::kHeight}, decoded);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_ReadFile_Bmp1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Bmp1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeneric_Bmp1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Bmp1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Jpeg1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTurboJpeg_Jpeg1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeneric_Jpeg1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Jpeg1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGiflib_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExpand_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeneric_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile_Bmp2048x1536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Bmp2048x1536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGeneric_Bmp2048x1536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Bmp2048x1536)->Unit(benchmark::kMillisecond);
// Runs twice, with state.range(0) at 0 and then 1, and is reported as mirrored:0 and mirrored:1.
BENCHMARK(BM_PackFrame)->Arg(0)->Arg(1)->ArgName("mirrored")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackFrame_DecodedImage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stretch_2048x1536)->Unit(benchmark::kMicrosecond);

}  // namespace
