// Picture names and readers: how a caller's name becomes a path and a reader, the converted frame
// file, the bitmap and picture decoders, and the rendering of a decoded picture into a frame.
#pragma once

#include <cstddef>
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

// Memory that loads keep from one to the next: the file's bytes, the canvas, the decoders and their
// pictures. A load that starts on fresh pages pays more for the page faults than for all its pixel work.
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

// Which decoders a load may use: the fast readers (uncompressed 24- and 32-bit BMP, GIF, JPEG) with
// the generic decoders for every other kind, or the generic decoders alone.
enum class Decoders { Fast, Generic };

// Places a picture file in the kBytes at `target`. Bitmap: BMP content only; Picture: JPEG, GIF or BMP,
// judged by content. False, with the target untouched, when the file cannot be read or decoded or its
// data ends before its last row. Throws std::bad_alloc when memory runs out.
bool LoadPictureToFrame(const std::u16string& path, ImageKind kind, uint8_t* target, bool mirror,
                        PictureWorkspace& workspace, Decoders decoders = Decoders::Fast);
// The same for a file's bytes in memory.
bool PictureToFrame(const uint8_t* bytes, size_t size, ImageKind kind, uint8_t* target, bool mirror,
                    PictureWorkspace& workspace, Decoders decoders = Decoders::Fast);

// Decodes a picture file's bytes through the generic decoders at its own size (kinds as above); nothing
// when they cannot decode it. Throws std::bad_alloc when memory runs out.
std::optional<Raster> DecodeGeneric(const uint8_t* bytes, size_t size, ImageKind kind,
                                    PictureWorkspace* workspace = nullptr);

// Places the bitmap on the 1024 x 768 canvas and packs the canvas into the kBytes at `target`.
// Returns 1.
int16_t BitmapToFrame(Raster bitmap, uint8_t* target, bool mirror, PictureWorkspace* workspace = nullptr);

}  // namespace jbx::picture
