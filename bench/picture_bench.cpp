// Loading pictures into a frame image, beside the plain decode of the same file, and packing a
// ready canvas. The pictures are made at start-up in a temporary folder.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "picture/frame_images.h"
#include "picture/frame_layout.h"
#include "picture/raster.h"

namespace {

// A picture with smooth areas and edges, so JPEG and GIF see ordinary content.
QImage Scene(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool disc = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < height * height / 9;
            const int r = x * 255 / width, g = y * 255 / height, b = disc ? 255 : ((x / 32 + y / 32) % 2) * 200;
            row[x] = qRgb(r, g, b);
        }
    }
    return image;
}

struct Files {
    QTemporaryDir dir;
    std::string bmp, jpg, gif, bigBmp;

    Files() {
        const QString base = dir.path();
        const QImage scene = Scene(1024, 768);
        bmp = (base + "/scene.bmp").toStdString();
        jpg = (base + "/scene.jpg").toStdString();
        gif = (base + "/scene.gif").toStdString();
        bigBmp = (base + "/big.bmp").toStdString();
        if (!scene.save(QString::fromStdString(bmp), "BMP") || !scene.save(QString::fromStdString(jpg), "JPG", 90) ||
            !Scene(2048, 1536).save(QString::fromStdString(bigBmp), "BMP")) {
            std::fprintf(stderr, "cannot write the pictures\n");
            std::exit(1);
        }
        if (QProcess::execute("convert", {QString::fromStdString(bmp), QString::fromStdString(gif)}) != 0) {
            std::fprintf(stderr, "convert failed: GIF pictures need ImageMagick\n");
            std::exit(1);
        }
    }
};

Files& files() {
    static Files f;
    return f;
}

void Decode(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        QImage image;
        benchmark::DoNotOptimize(image.load(QString::fromStdString(path)));
        benchmark::DoNotOptimize(image.bits());
    }
}

void LoadToBuffer(benchmark::State& state, const std::string& path) {
    std::vector<uint8_t> frameBuffer(jbx::frame::kBytes);
    std::u16string appPath = u"/";
    jbx::FrameImages images(jbx::PictureContext{frameBuffer.data(), &appPath, {}});
    automation::Variant buffer =
        automation::Variant::array(automation::SafeArrayCreateVector(automation::VT_UI1, 0, jbx::frame::kBytes + 1));
    const automation::Bstr name = automation::Bstr::fromUtf8(path);
    for (auto _ : state) {
        if (images.LoadImageFileToBuffer(name, buffer, 0) != 1) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void BM_Decode_Bmp1024x768(benchmark::State& s) { Decode(s, files().bmp); }
void BM_LoadImageFileToBuffer_Bmp1024x768(benchmark::State& s) { LoadToBuffer(s, files().bmp); }
void BM_Decode_Jpeg1024x768(benchmark::State& s) { Decode(s, files().jpg); }
void BM_LoadImageFileToBuffer_Jpeg1024x768(benchmark::State& s) { LoadToBuffer(s, files().jpg); }
void BM_Decode_Gif1024x768(benchmark::State& s) { Decode(s, files().gif); }
void BM_LoadImageFileToBuffer_Gif1024x768(benchmark::State& s) { LoadToBuffer(s, files().gif); }
void BM_Decode_Bmp2048x1536(benchmark::State& s) { Decode(s, files().bigBmp); }
void BM_LoadImageFileToBuffer_Bmp2048x1536(benchmark::State& s) { LoadToBuffer(s, files().bigBmp); }

void BM_PackFrame(benchmark::State& state) {
    jbx::picture::Raster canvas(jbx::frame::kWidth, jbx::frame::kHeight);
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

BENCHMARK(BM_Decode_Bmp1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Bmp1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Jpeg1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Jpeg1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Gif1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Bmp2048x1536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadImageFileToBuffer_Bmp2048x1536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackFrame)->Arg(0)->Arg(1)->ArgName("mirrored")->Unit(benchmark::kMicrosecond);

}  // namespace
