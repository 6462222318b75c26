// The picture list's black-and-white preview of a 1024 x 768 picture at 32 bits per pixel: reading the
// hidden picture box's pixels, the grey threshold and the write-back; and the same from a bitmap file's
// bytes to the picture the thumbnail shows.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "core/cutoff.h"
#include "core/preview.h"

namespace {

QImage Scene() {
    QImage image(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = qRgb(x / 4, y / 3, (x ^ y) & 0xFF);
    }
    return image;
}

void BM_PreviewPicture32(benchmark::State& state) {
    program::PictureBox box{program::DisplayDevice(32)};
    box.LoadPicture(Scene());
    const std::vector<uint8_t> original = box.image().bits();
    for (auto _ : state) {
        // Every pass starts from the colour picture; putting it back is not part of the preview.
        state.PauseTiming();
        box.image().SetBitmapBits(static_cast<int32_t>(original.size()), original.data());
        state.ResumeTiming();
        program::PreviewPicture(box, state.range(0) != 0, program::kDefaultCutoff);
        benchmark::DoNotOptimize(box.image().bits().data());
    }
    state.SetLabel(state.range(0) ? "mirrored" : "straight");
}
BENCHMARK(BM_PreviewPicture32)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PreviewFromBitmapFile32(benchmark::State& state) {
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!Scene().save(&buffer, "BMP")) {
        std::fprintf(stderr, "cannot write the picture\n");
        std::exit(1);
    }
    for (auto _ : state) {
        program::PictureBox box{program::DisplayDevice(32)};
        box.LoadPicture(QImage::fromData(bmp, "BMP"));
        program::PreviewPicture(box, false, program::kDefaultCutoff);
        QImage shown = box.Picture();
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_PreviewFromBitmapFile32)->Unit(benchmark::kMillisecond);

}  // namespace
