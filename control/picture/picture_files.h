// Picture names and readers: how a caller's name becomes a path and a reader, the converted frame
// file, the bitmap and picture decoders, and the rendering of a decoded picture into a frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "picture/raster.h"

namespace jbx::picture {

// A file that could not be opened or read; the message carries the system's text.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& what, int errorNumber) : std::runtime_error(what), errno_(errorNumber) {}
    int errorNumber() const { return errno_; }

private:
    int errno_;
};

// ---- names ----

// The name without its leading blanks (only U+0020; tabs stay).
std::u16string TrimLeadingBlanks(std::u16string_view name);

// Absolute: an absolute POSIX path, or a drive letter followed by a colon.
bool IsAbsoluteName(std::u16string_view name);

// An absolute name unchanged; anything else becomes appPath + "/" + name (no check whether appPath
// already ends in "/").
std::u16string ResolveImagePath(std::u16string_view name, std::u16string_view appPath);

enum class ImageKind { Converted, Bitmap, Picture, Unknown };

// By the last four characters of the path, lower-cased: ".jbx", ".bmp", ".jpg" and ".gif".
ImageKind KindOfPath(std::u16string_view path);

// ---- readers ----

// Memory that loads keep from one to the next: the canvas and the decoder's picture. A load that
// starts on fresh pages pays more for the page faults than for all its pixel work.
class PictureWorkspace {
public:
    PictureWorkspace();
    ~PictureWorkspace();
    PictureWorkspace(const PictureWorkspace&) = delete;
    PictureWorkspace& operator=(const PictureWorkspace&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Reads up to `count` bytes from the start of a converted frame file into `target`; a shorter file
// fills only the start, bytes beyond `count` are ignored. The target is written only once the read
// has succeeded. Throws FileError when the file cannot be opened or read. Returns 1.
int16_t ReadConvertedFile(const std::u16string& path, uint8_t* target, uint32_t count);

// Decodes a BMP file (and only BMP) at its own size; nothing when it cannot be read or decoded.
// Throws std::bad_alloc when memory runs out.
std::optional<Raster> LoadBitmapFile(const std::u16string& path, PictureWorkspace* workspace = nullptr);

// Decodes a JPEG or GIF file (the first frame), judged by its content, so BMP content is accepted as
// well; nothing when it cannot be read or decoded. Throws std::bad_alloc when memory runs out.
std::optional<Raster> LoadPictureFile(const std::u16string& path, PictureWorkspace* workspace = nullptr);

// Places the bitmap on the 1024 x 768 canvas and packs the canvas into the kBytes at `target`.
// Returns 1.
int16_t BitmapToFrame(Raster bitmap, uint8_t* target, bool mirror, PictureWorkspace* workspace = nullptr);

}  // namespace jbx::picture
