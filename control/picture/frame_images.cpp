#include "picture/frame_images.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>

#include "automation_error.h"
#include "base/files.h"
#include "picture/frame_layout.h"
#include "picture/picture_files.h"
#include "ui/messagebox.h"

namespace jbx {

using automation::SafeArray;

namespace {

constexpr const char* kInvalidImageFile = "Invalid image file";
constexpr const char* kNoMirroredJbx = "JBX file functionality does not support mirrored images";
constexpr const char* kErrorReadingImageFile = "Error reading image file";
constexpr const char* kMemoryAllocationError = "Memory allocation error";
constexpr const char* kErrorAccessingImageData = "Error accessing image data.";
constexpr const char* kErrorAccessingData = "Error accessing data.";
constexpr const char* kCannotCreateOutputFile = "Cannot create output file";

// Only a one-dimensional array of one-byte elements that has room for a whole frame is filled; any
// other array would be written beyond its end or reinterpreted.
bool HoldsFrame(const SafeArray* array) {
    if (!array || automation::SafeArrayGetDim(array) != 1 || automation::SafeArrayGetElemsize(array) != 1)
        return false;
    automation::VARTYPE vt = automation::VT_EMPTY;
    if (automation::FAILED(automation::SafeArrayGetVartype(array, &vt))) return false;
    if (vt != automation::VT_UI1 && vt != automation::VT_I1) return false;
    return array->cElements >= static_cast<uint32_t>(frame::kBytes);
}

// Holds an array's data for direct access and lets it go on every path.
class ArrayAccess {
public:
    explicit ArrayAccess(SafeArray* array) {
        void* data = nullptr;
        if (HoldsFrame(array) && automation::SUCCEEDED(automation::SafeArrayAccessData(array, &data)) && data) {
            array_ = array;
            data_ = static_cast<uint8_t*>(data);
        } else if (data) {
            automation::SafeArrayUnaccessData(array);
        }
    }
    ArrayAccess(const ArrayAccess&) = delete;
    ArrayAccess& operator=(const ArrayAccess&) = delete;
    ~ArrayAccess() {
        if (array_) automation::SafeArrayUnaccessData(array_);
    }
    uint8_t* data() const { return data_; }

private:
    SafeArray* array_ = nullptr;
    uint8_t* data_ = nullptr;
};

class OutputFile {
public:
    // A FIFO without a reader would block the open for good; it counts as a file that cannot be
    // created. Writes block as usual once the file is open.
    explicit OutputFile(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)) {
        if (fd_) ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
    }
    bool open() const { return bool(fd_); }
    // The whole of one write, or false with errno set.
    bool write(const uint8_t* data, size_t count) {
        while (count > 0) {
            const ssize_t n = ::write(fd_.get(), data, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = EIO;
                return false;
            }
            data += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    bool close() { return fd_.close(); }

private:
    base::UniqueFd fd_;
};

// The file layer's error as an automation error code (the platform's codes for the usual causes).
automation::HRESULT FileErrorCode(int error) {
    uint32_t code = 0;
    switch (error) {
    case ENOSPC:
    case EDQUOT: code = 112; break;  // ERROR_DISK_FULL
    case EIO: code = 29; break;      // ERROR_WRITE_FAULT
    case EACCES:
    case EPERM:
    case EROFS: code = 5; break;     // ERROR_ACCESS_DENIED
    case EFBIG: code = 223; break;   // ERROR_FILE_TOO_LARGE
    default: return automation::E_FAIL;
    }
    return automation::hr(0x80070000u | code);
}

}  // namespace

void FrameImages::ArrayDestroyer::operator()(SafeArray* array) const { automation::SafeArrayDestroy(array); }

FrameImages::FrameImages(PictureContext context)
    : context_(std::move(context)), workspace_(std::make_unique<picture::PictureWorkspace>()) {}

FrameImages::~FrameImages() = default;

void FrameImages::Show(const char* text, uint32_t style) const {
    if (context_.showMessage) context_.showMessage(text, style);
}

int16_t FrameImages::LoadImageFile(std::u16string_view FileName, uint8_t* target, bool mirror) {
    if (!target) return 0;
    const std::u16string name = picture::TrimLeadingBlanks(FileName);
    if (name.size() < 4) {
        Show(kInvalidImageFile, ui::MB_ICONHAND);
        return 0;
    }
    const char* failure = nullptr;
    int16_t result = 0;
    try {
        const std::u16string path =
            picture::ResolveImagePath(name, context_.appPath ? std::u16string_view(*context_.appPath) : u"");
        const picture::ImageKind kind = picture::KindOfPath(path);
        switch (kind) {
        case picture::ImageKind::Converted:
            if (mirror) {
                failure = kNoMirroredJbx;
            } else {
                result = picture::ReadConvertedFile(path, target, frame::kBytes);
            }
            break;
        case picture::ImageKind::Bitmap:
        case picture::ImageKind::Picture: {
            if (picture::LoadPictureToFrame(path, kind, target, mirror, *workspace_)) {
                result = 1;
            } else {
                failure = kErrorReadingImageFile;
            }
            break;
        }
        case picture::ImageKind::Unknown:
            failure = kErrorReadingImageFile;
            break;
        }
    } catch (...) {
        // Out of memory, or a converted file that cannot be opened or read.
        failure = kMemoryAllocationError;
        result = 0;
    }
    if (failure) Show(failure, ui::MB_ICONHAND);
    return result;
}

int16_t FrameImages::ImageToBlocks(const automation::Bstr& ImageFile, int16_t MirrorImage) {
    return LoadImageFile(ImageFile.text(), context_.frameBuffer, MirrorImage != 0);
}

int16_t FrameImages::ConvertImage(const automation::Bstr& SrcFile, const automation::Bstr& DestFile,
                                  int16_t MirrorImage) {
    if (!LoadImageFile(SrcFile.text(), context_.frameBuffer, MirrorImage != 0)) return 0;

    // The destination name is used as it stands, not resolved against AppPath. An embedded NUL would
    // make it name another file, so such a name cannot be created.
    const std::u16string& dest = DestFile.text();
    const bool nameOk = !dest.empty() && dest.find(u'\0') == std::u16string::npos;
    const std::string native = nameOk ? QFile::encodeName(QString::fromStdU16String(dest)).toStdString() : "";
    OutputFile file(native);
    if (!nameOk || !file.open()) {
        Show(kCannotCreateOutputFile, ui::MB_OK);
        return 0;
    }
    // A write failure ends the call as an automation error; the file keeps what was written so far.
    auto fail = [&](int error) {
        throw AutomationError(FileErrorCode(error),
                              "Error while writing " + DestFile.utf8() + ": " + std::strerror(error));
    };
    for (int row = 0; row < frame::kHeight; ++row) {
        if (!file.write(context_.frameBuffer + row * frame::kRowBytes, frame::kRowBytes)) fail(errno);
    }
    if (!file.close()) fail(errno);
    return 1;
}

int16_t FrameImages::LoadImageFileToBuffer(const automation::Bstr& FileName, automation::Variant& ImageBuffer,
                                           int16_t MirrorImage) {
    try {
        ArrayAccess access(ImageBuffer.arrayOrNull());
        if (!access.data()) {
            Show(kErrorAccessingImageData, ui::MB_ICONHAND);
            return 0;
        }
        return LoadImageFile(FileName.text(), access.data(), MirrorImage != 0);
    } catch (...) {
        Show(kErrorAccessingData, ui::MB_ICONHAND);
        return 0;
    }
}

int16_t FrameImages::CreateMemBuf() {
    if (MemBufCount >= kMemBufSlots) return 0;
    const int16_t n = ++MemBufCount;
    // The number stays used when the array cannot be made; the slot stays empty.
    MemBufPtr buffer(automation::SafeArrayCreateVector(automation::VT_UI1, 0, kMemBufElements));
    if (!buffer) return 0;
    void* data = nullptr;
    if (automation::FAILED(automation::SafeArrayAccessData(buffer.get(), &data)) || !data) return 0;
    std::memset(data, 0, kMemBufElements);
    automation::SafeArrayUnaccessData(buffer.get());
    MemBufTable[n - 1] = std::move(buffer);
    return n;
}

int16_t FrameImages::WithMemBuf(int16_t Bufnum, const std::function<int16_t(uint8_t*)>& use) {
    try {
        ArrayAccess access(MemBufTable[Bufnum - 1].get());
        if (!access.data()) {
            Show(kErrorAccessingImageData, ui::MB_ICONHAND);
            return 0;
        }
        return use(access.data());
    } catch (...) {
        Show(kErrorAccessingData, ui::MB_ICONHAND);
        return 0;
    }
}

int16_t FrameImages::LoadImageFileToMemBuf(const automation::Bstr& FileName, int16_t Bufnum, int16_t MirrorImage) {
    if (Bufnum < 1 || Bufnum > MemBufCount) return 0;
    return WithMemBuf(Bufnum, [&](uint8_t* data) { return LoadImageFile(FileName.text(), data, MirrorImage != 0); });
}

int16_t FrameImages::LoadFrameBufferFromMemBuf(int16_t Bufnum) {
    if (Bufnum < 1 || Bufnum > MemBufCount || !context_.frameBuffer) return 0;
    return WithMemBuf(Bufnum, [&](uint8_t* data) -> int16_t {
        std::memcpy(context_.frameBuffer, data, frame::kBytes);
        return 1;
    });
}

int16_t FrameImages::DeleteMemBuf() {
    for (int n = 1; n <= MemBufCount; ++n) MemBufTable[n - 1].reset();
    MemBufCount = 0;
    return 1;
}

const SafeArray* FrameImages::memBuf(int16_t n) const {
    if (n < 1 || n > MemBufCount) return nullptr;
    return MemBufTable[n - 1].get();
}

}  // namespace jbx
