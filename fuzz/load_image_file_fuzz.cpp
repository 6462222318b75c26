// Feeds arbitrary files to the picture loader. The first byte picks the extension (bits 0-1), the
// mirror flag (bit 2) and the way in (bit 3: the caller's-array member instead of the plain load;
// bit 4: the picture readers over the bytes in memory instead of the file); the rest is the file. The frame target sits between guard bytes, and the caller's array carries
// one element more than a frame: neither may change.
#include <QtGlobal>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "picture/frame_images.h"
#include "picture/frame_layout.h"
#include "picture/picture_files.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xC3;

std::unique_ptr<QTemporaryDir> folder;
std::vector<uint8_t> frameBuffer(jbx::frame::kBytes);
std::u16string appPath = u"/";
// One loader for the whole run, as a control keeps one: its memory carries over between inputs.
std::unique_ptr<jbx::FrameImages> images;
std::unique_ptr<jbx::picture::PictureWorkspace> workspace;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "write outside the target: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers complain about damaged files on every input; that is expected here.
    qInstallMessageHandler(Quiet);
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) std::abort();
    images = std::make_unique<jbx::FrameImages>(jbx::PictureContext{frameBuffer.data(), &appPath, {}});
    workspace = std::make_unique<jbx::picture::PictureWorkspace>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".bmp", ".jpg", ".gif", ".jbx"};
    const std::string path = folder->path().toStdString() + "/input" + kExtensions[data[0] & 3];
    const bool mirror = data[0] & 4;
    const bool viaArray = data[0] & 8;
    const bool fromMemory = data[0] & 16;

    if (fromMemory) {
        // A heap block of exactly the file's size, so that the address sanitizer sees any read past it.
        std::vector<uint8_t> bytes(data + 1, data + size);
        std::vector<uint8_t> area(kGuard + jbx::frame::kBytes + kGuard, kGuardByte);
        const auto kind = (data[0] & 3) == 0 ? jbx::picture::ImageKind::Bitmap : jbx::picture::ImageKind::Picture;
        jbx::picture::PictureToFrame(bytes.data(), bytes.size(), kind, area.data() + kGuard, mirror, *workspace);
        for (size_t i = 0; i < kGuard; ++i) {
            Check(area[i] == kGuardByte, "guard before the frame");
            Check(area[kGuard + jbx::frame::kBytes + i] == kGuardByte, "guard after the frame");
        }
        return 0;
    }

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    const std::u16string name = QString::fromStdString(path).toStdU16String();

    if (viaArray) {
        automation::SafeArray* array =
            automation::SafeArrayCreateVector(automation::VT_UI1, 0, jbx::frame::kBytes + 1);
        if (!array) std::abort();
        static_cast<uint8_t*>(array->pvData)[jbx::frame::kBytes] = kGuardByte;
        automation::Variant buffer = automation::Variant::array(array);
        images->LoadImageFileToBuffer(automation::Bstr(name), buffer, mirror ? -1 : 0);
        Check(static_cast<uint8_t*>(array->pvData)[jbx::frame::kBytes] == kGuardByte, "last array element");
        Check(array->cLocks == 0, "array left locked");
    } else {
        // A heap block of its own, so that the address sanitizer also sees writes past the guards.
        std::vector<uint8_t> area(kGuard + jbx::frame::kBytes + kGuard, kGuardByte);
        images->LoadImageFile(name, area.data() + kGuard, mirror);
        for (size_t i = 0; i < kGuard; ++i) {
            Check(area[i] == kGuardByte, "guard before the frame");
            Check(area[kGuard + jbx::frame::kBytes + i] == kGuardByte, "guard after the frame");
        }
    }
    return 0;
}
