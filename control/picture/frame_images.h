// The control's picture members: loading pictures and converted frame files into the control's
// frame, into a caller's byte array or into numbered image buffers, and writing converted frame files.
// The control object owns one FrameImages and forwards its dispatch members to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "automation/types.h"
#include "automation/variant.h"
#include "jbx_ctrl/dispatch_interface.h"

namespace jbx {

namespace picture {
class PictureWorkspace;
}

// What the control lends to its picture members.
struct PictureContext {
    uint8_t* frameBuffer = nullptr;     // the control's FrameBuffer, 98,304 bytes
    std::u16string* appPath = nullptr;  // the AppPath property; relative picture names are under it
    // The control's message gate; its answer is not used here.
    std::function<int(const std::string& text, uint32_t style)> showMessage;
};

class FrameImages {
public:
    static constexpr int kMemBufSlots = 1000;
    static constexpr uint32_t kMemBufElements = kFrameImageElements;  // a frame and one spare element

    explicit FrameImages(PictureContext context);
    ~FrameImages();  // destroys the image buffers that remain
    FrameImages(const FrameImages&) = delete;
    FrameImages& operator=(const FrameImages&) = delete;

    // ---- dispatch members; a non-zero MirrorImage asks for the mirrored layout ----

    int16_t ImageToBlocks(const automation::Bstr& ImageFile, int16_t MirrorImage);
    // Throws AutomationError when writing the file fails after it was created.
    int16_t ConvertImage(const automation::Bstr& SrcFile, const automation::Bstr& DestFile, int16_t MirrorImage);
    // ImageBuffer: a variant (possibly by reference) holding a one-dimensional array of one-byte
    // elements (VT_UI1 or VT_I1) with at least 98,304 elements; its first 98,304 are filled in place.
    int16_t LoadImageFileToBuffer(const automation::Bstr& FileName, automation::Variant& ImageBuffer,
                                  int16_t MirrorImage);
    int16_t CreateMemBuf();
    int16_t LoadImageFileToMemBuf(const automation::Bstr& FileName, int16_t Bufnum, int16_t MirrorImage);
    int16_t LoadFrameBufferFromMemBuf(int16_t Bufnum);
    int16_t DeleteMemBuf();

    // ---- inside the control ----

    // Fills the 98,304 bytes at `target` from the named file; 1 on success, 0 after its message.
    int16_t LoadImageFile(std::u16string_view FileName, uint8_t* target, bool mirror);

    int16_t memBufCount() const { return MemBufCount; }
    // Buffer n (1 to memBufCount()), or nullptr for an empty slot or a number outside.
    const automation::SafeArray* memBuf(int16_t n) const;

private:
    struct ArrayDestroyer {
        void operator()(automation::SafeArray* array) const;
    };
    using MemBufPtr = std::unique_ptr<automation::SafeArray, ArrayDestroyer>;

    void Show(const char* text, uint32_t style) const;
    // Locks buffer Bufnum and runs `use` on its data; the number is checked by the caller.
    int16_t WithMemBuf(int16_t Bufnum, const std::function<int16_t(uint8_t*)>& use);

    PictureContext context_;
    std::unique_ptr<picture::PictureWorkspace> workspace_;
    std::array<MemBufPtr, kMemBufSlots> MemBufTable;  // buffer n in slot n - 1
    int16_t MemBufCount = 0;
};

}  // namespace jbx
