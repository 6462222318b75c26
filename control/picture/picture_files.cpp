#include "picture/picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "base/text.h"
#include "files.h"
#include "picture/bmp_reader.h"
#include "picture/fast_frame.h"
#include "picture/frame_layout.h"
#include "picture/gif_reader.h"
#include "picture/jpeg_reader.h"

namespace jbx::picture {

using files::FileDescriptor;
using files::OpenForReading;
using files::readUpTo;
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
    const std::u16string ext = base::asciiLowerCopy(path.substr(path.size() - 4));
    if (ext == u".jbx") return ImageKind::Converted;
    if (ext == u".bmp") return ImageKind::Bitmap;
    if (ext == u".jpg" || ext == u".gif") return ImageKind::Picture;
    return ImageKind::Unknown;
}

// ---- files ----

struct PictureWorkspace::Impl {
    Raster canvas;
    QImage picture;
    std::vector<uint32_t> file;  // words, so that 32-bit rows at aligned offsets are read in place
    FrameScratch scratch;
    std::unique_ptr<jpeg::Decoder> jpeg;
};

namespace {

// A decoded picture larger than this is not kept for the next load; nor is a larger file.
constexpr qsizetype kKeptPictureBytes = 16 * 1024 * 1024;
// No picture the generic decoders accept comes near this size of file.
constexpr off_t kLargestFile = off_t{512} << 20;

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

enum class Content { Bmp, Jpeg, Gif, Other };

// As the generic decoders tell the formats apart.
Content ContentOf(const uint8_t* bytes, size_t size) {
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return Content::Jpeg;
    if (size >= 6 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0)) return Content::Gif;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Content::Bmp;
    return Content::Other;
}

// The size of a regular file that may hold a picture; anything but a regular file has no length and
// so no picture.
std::optional<size_t> PictureFileSize(int fd) {
    const auto size = RegularFileSize(fd);
    if (!size || *size > kLargestFile) return std::nullopt;
    return static_cast<size_t>(*size);
}

// Reads up to `count` bytes from the start of the file; -1 on a read error.
ssize_t ReadFromStart(int fd, uint8_t* into, size_t count) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
    return readUpTo(fd, into, count);
}

// Decoded pictures and file windows larger than the kept size are not kept for the next load,
// whatever its outcome.
struct TrimScratch {
    FrameScratch& scratch;
    ~TrimScratch() {
        constexpr auto kept = static_cast<size_t>(kKeptPictureBytes);
        if (scratch.pixels.size() * 4 > kept) scratch.pixels = {};
        if (scratch.indices.size() > kept) scratch.indices = {};
        if (scratch.codes.size() > kept) scratch.codes = {};
        if (scratch.window.size() * 4 > kept) scratch.window = {};
        for (auto& band : scratch.bands) {
            if (band.window.size() * 4 > kept) band.window = {};
        }
    }
};

}  // namespace

PictureWorkspace::PictureWorkspace() : impl_(std::make_unique<Impl>()) {}
PictureWorkspace::~PictureWorkspace() = default;

int16_t ReadConvertedFile(const std::u16string& path, uint8_t* target, uint32_t count) {
    FileDescriptor fd(OpenForReading(path));
    if (!fd) throw FileError(std::strerror(errno), errno);
    std::vector<uint8_t> bytes(count);
    const ssize_t got = readUpTo(fd.get(), bytes.data(), count);
    if (got < 0) throw FileError(std::strerror(errno), errno);
    std::memcpy(target, bytes.data(), static_cast<size_t>(got));
    return 1;
}

std::optional<Raster> DecodeGeneric(const uint8_t* bytes, size_t size, ImageKind kind, PictureWorkspace* workspace) {
    if (size > static_cast<size_t>(std::numeric_limits<qsizetype>::max())) return std::nullopt;
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    const bool bitmap = kind == ImageKind::Bitmap;
    QImageReader reader(&buffer, bitmap ? QByteArray("bmp") : QByteArray());
    // The platform's loaders ignore orientation tags.
    reader.setAutoTransform(false);
    if (bitmap) {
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

namespace {

bool ToFrame(const uint8_t* bytes, size_t size, ImageKind kind, uint8_t* target, bool mirror,
             PictureWorkspace& workspace, Decoders decoders) {
    auto& ws = workspace.impl();
    const Content content = ContentOf(bytes, size);
    if (content == Content::Other || (kind == ImageKind::Bitmap && content != Content::Bmp)) return false;
    if (kind != ImageKind::Bitmap && kind != ImageKind::Picture) return false;

    FastResult fast = FastResult::Declined;
    if (decoders == Decoders::Fast) {
        switch (content) {
        case Content::Bmp: fast = bmp::ToFrame(bytes, size, target, mirror, ws.scratch); break;
        case Content::Gif: fast = gif::ToFrame(bytes, size, target, mirror, ws.scratch); break;
        case Content::Jpeg:
            if (!ws.jpeg) ws.jpeg = std::make_unique<jpeg::Decoder>();
            fast = jpeg::ToFrame(bytes, size, target, mirror, *ws.jpeg, ws.scratch);
            break;
        case Content::Other: break;
        }
    }
    if (fast != FastResult::Declined) return fast == FastResult::Done;

    // The generic decoders make up rows that are not in the file: such a file is refused first.
    const bool complete = content == Content::Bmp    ? bmp::Complete(bytes, size)
                          : content == Content::Jpeg ? jpeg::Complete(bytes, size)
                                                     : gif::Complete(bytes, size, ws.scratch);
    if (!complete) return false;
    auto bitmap = DecodeGeneric(bytes, size, kind, &workspace);
    if (!bitmap) return false;
    BitmapToFrame(std::move(*bitmap), target, mirror, &workspace);
    return true;
}

}  // namespace

bool PictureToFrame(const uint8_t* bytes, size_t size, ImageKind kind, uint8_t* target, bool mirror,
                    PictureWorkspace& workspace, Decoders decoders) {
    TrimScratch trim{workspace.impl().scratch};
    return ToFrame(bytes, size, kind, target, mirror, workspace, decoders);
}

bool LoadPictureToFrame(const std::u16string& path, ImageKind kind, uint8_t* target, bool mirror,
                        PictureWorkspace& workspace, Decoders decoders) {
    auto& ws = workspace.impl();
    TrimScratch trim{ws.scratch};
    FileDescriptor fd(OpenForReading(path));
    if (!fd) return false;
    const auto size = PictureFileSize(fd.get());
    if (!size) return false;

    // An uncompressed BMP the fast reader takes is read as it is judged, never whole.
    if (decoders == Decoders::Fast && (kind == ImageKind::Bitmap || kind == ImageKind::Picture)) {
        uint8_t head[512];
        const ssize_t got = ReadFromStart(fd.get(), head, std::min(sizeof head, *size));
        if (got < 0) return false;
        if (ContentOf(head, static_cast<size_t>(got)) == Content::Bmp) {
            const FastResult fast =
                bmp::StreamToFrame(fd.get(), *size, head, static_cast<size_t>(got), target, mirror, ws.scratch);
            if (fast != FastResult::Declined) return fast == FastResult::Done;
        }
    }

    const size_t words = *size / 4 + 1;
    if (ws.file.size() < words || ws.file.size() * 4 > static_cast<size_t>(kKeptPictureBytes)) {
        ws.file = std::vector<uint32_t>();
        ws.file.resize(words);
    }
    const ssize_t got = ReadFromStart(fd.get(), reinterpret_cast<uint8_t*>(ws.file.data()), *size);
    if (got < 0) return false;
    return ToFrame(reinterpret_cast<const uint8_t*>(ws.file.data()), static_cast<size_t>(got), kind, target, mirror,
                   workspace, decoders);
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
