#include "picture/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "files.h"
#include "picture/frame_layout.h"

namespace jbx::picture {

using files::FileDescriptor;
using files::OpenForReading;
using files::ReadUpTo;
using files::RegularFileSize;

// ---- names ----

std::u16string TrimLeadingBlanks(std::u16string_view name) {
    const size_t first = name.find_first_not_of(u' ');
    return first == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(first));
}

bool IsAbsoluteName(std::u16string_view name) {
    if (!name.empty() && name[0] == u'/') return true;
    if (name.size() < 2 || name[1] != u':') return false;
    const char16_t drive = name[0];
    return (drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z');
}

std::u16string ResolveImagePath(std::u16string_view name, std::u16string_view appPath) {
    if (IsAbsoluteName(name)) return std::u16string(name);
    std::u16string path(appPath);
    path += u'/';
    path += name;
    return path;
}

ImageKind KindOfPath(std::u16string_view path) {
    if (path.size() < 4) return ImageKind::Unknown;
    std::u16string ext(path.substr(path.size() - 4));
    for (char16_t& c : ext) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    if (ext == u".jbx") return ImageKind::Converted;
    if (ext == u".bmp") return ImageKind::Bitmap;
    if (ext == u".jpg" || ext == u".gif") return ImageKind::Picture;
    return ImageKind::Unknown;
}

// ---- files ----

struct PictureWorkspace::Impl {
    Raster canvas;
    QImage picture;
};

namespace {

// A decoded picture larger than this is not kept for the next load.
constexpr qsizetype kKeptPictureBytes = 16 * 1024 * 1024;

// Our raster over a decoded image, without copying the common formats: colour values are taken from
// 0xAARRGGBB pixels as they are read; alpha is ignored, as the platform's pixel reads ignore it.
Raster FromImage(QImage image) {
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (image.isNull()) throw std::bad_alloc();
    }
    auto keep = std::make_shared<const QImage>(std::move(image));
    return Raster::View(keep->width(), keep->height(), keep->bytesPerLine() / 4,
                        reinterpret_cast<const uint32_t*>(keep->constBits()), PixelOrder::Argb, keep);
}

// Decodes a regular file. `format` given: only that reader; otherwise judged by content among JPEG,
// GIF and BMP. Reads go straight to the file (no copy of it in memory); anything but a regular file
// has no length and so no picture.
std::optional<Raster> Decode(const std::u16string& path, const char* format, PictureWorkspace* workspace) {
    FileDescriptor fd(OpenForReading(path));
    if (!fd || !RegularFileSize(fd.get())) return std::nullopt;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return std::nullopt;

    QImageReader reader(&file, format ? QByteArray(format) : QByteArray());
    // The platform's loaders ignore orientation tags.
    reader.setAutoTransform(false);
    if (format) {
        reader.setAutoDetectImageFormat(false);
    } else {
        const QByteArray found = reader.format();
        if (found != "jpeg" && found != "gif" && found != "bmp") return std::nullopt;
    }
    // The reader refills a kept picture of the same size and format in place.
    QImage local;
    QImage& into = workspace ? workspace->impl().picture : local;
    const bool ok = reader.read(&into) && !into.isNull();
    QImage image = ok ? into : QImage();
    if (!ok || into.sizeInBytes() > kKeptPictureBytes) into = QImage();
    if (!ok) return std::nullopt;
    return FromImage(std::move(image));
}

}  // namespace

PictureWorkspace::PictureWorkspace() : impl_(std::make_unique<Impl>()) {}
PictureWorkspace::~PictureWorkspace() = default;

int16_t ReadConvertedFile(const std::u16string& path, uint8_t* target, uint32_t count) {
    FileDescriptor fd(OpenForReading(path));
    if (!fd) throw FileError(std::strerror(errno), errno);
    std::vector<uint8_t> bytes(count);
    const ssize_t got = ReadUpTo(fd.get(), bytes.data(), count);
    if (got < 0) throw FileError(std::strerror(errno), errno);
    std::memcpy(target, bytes.data(), static_cast<size_t>(got));
    return 1;
}

std::optional<Raster> LoadBitmapFile(const std::u16string& path, PictureWorkspace* workspace) {
    return Decode(path, "bmp", workspace);
}

std::optional<Raster> LoadPictureFile(const std::u16string& path, PictureWorkspace* workspace) {
    return Decode(path, nullptr, workspace);
}

// ---- rendering ----

namespace {

// White everywhere on the canvas but `covered`, which the picture is about to fill.
void FillWhiteAround(Raster& canvas, const Rect& covered) {
    const int right = covered.x + covered.width;
    const int bottom = covered.y + covered.height;
    FillWhite(canvas, {0, 0, canvas.width(), covered.y});
    FillWhite(canvas, {0, bottom, canvas.width(), canvas.height() - bottom});
    FillWhite(canvas, {0, covered.y, covered.x, covered.height});
    FillWhite(canvas, {right, covered.y, canvas.width() - right, covered.height});
}

}  // namespace

int16_t BitmapToFrame(Raster bitmap, uint8_t* target, bool mirror, PictureWorkspace* workspace) {
    using frame::kHeight;
    using frame::kWidth;
    const int w = bitmap.width();
    const int h = bitmap.height();
    if (w == kWidth && h == kHeight) {
        // The canvas would hold the picture exactly: pack straight from it.
        frame::PackFrame(bitmap, target, mirror);
        return 1;
    }
    Raster local;
    Raster& canvas = workspace ? workspace->impl().canvas : local;
    if (canvas.width() != kWidth || canvas.height() != kHeight) canvas = Raster(kWidth, kHeight);

    if (w > kWidth && h > kHeight) {
        // Both too large: stretched over the whole canvas, aspect ratio not kept; nothing is filled.
        Stretch(canvas, {0, 0, kWidth, kHeight}, bitmap);
    } else if (w < kWidth && h < kHeight) {
        const Rect at{(kWidth - w) / 2, (kHeight - h) / 2, w, h};
        FillWhiteAround(canvas, at);
        Copy(canvas, at.x, at.y, bitmap);
    } else if (w > kWidth) {
        const Rect at{0, (kHeight - h) / 2, kWidth, h};
        FillWhiteAround(canvas, at);
        Stretch(canvas, at, bitmap);
    } else if (h > kHeight) {
        const Rect at{(kWidth - w) / 2, 0, w, kHeight};
        FillWhiteAround(canvas, at);
        Stretch(canvas, at, bitmap);
    } else {
        // Full width or full height: at the top-left corner, not centred.
        FillWhiteAround(canvas, {0, 0, w, h});
        Copy(canvas, 0, 0, bitmap);
    }
    frame::PackFrame(canvas, target, mirror);
    return 1;
}

}  // namespace jbx::picture
