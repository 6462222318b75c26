#include "core/exec_control.h"

namespace program {

using namespace automation;

FrameImage NewFrameImage() {
    return Variant::array(SafeArrayCreateVector(VT_UI1, 0, FrameImageSize));
}

std::optional<int16_t> DeviceExecControl::LoadImageFileToBuffer(const QString& fileName, FrameImage& image,
                                                                bool mirror) {
    // A Boolean True is -1 as an integer, as the flag crosses the dispatch interface.
    return tryControlCall([&] { return control_.LoadImageFileToBuffer(fileName.toStdString(), image, mirror ? -1 : 0); });
}

std::optional<bool> DeviceExecControl::ExposeAndReset(int16_t mode, int16_t time) {
    Variant result;
    if (FAILED(control_.invokeByName("ExposeAndReset", {Variant::i2(mode), Variant::i2(time)}, &result)))
        return std::nullopt;  // the control offers no such member
    Variant b;
    if (result.isEmpty() || FAILED(VariantChangeType(&b, &result, 0, VT_BOOL))) return false;
    return b.boolVal() != 0;
}

}  // namespace program
