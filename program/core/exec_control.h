// The script commands' members of the device control, over the program's late-bound DeviceControl: a
// call that the dispatch interface refuses comes back as no result instead of an exception.
#pragma once

#include "core/device_control.h"
#include "core/exec_interfaces.h"

namespace program {

class DeviceExecControl : public ExecControl {
public:
    explicit DeviceExecControl(DeviceControl& control) : control_(control) {}

    std::optional<int16_t> LoadBlock(int16_t n) override { return tryControlCall([&] { return control_.LoadBlock(n); }); }
    std::optional<int16_t> LoadAndReset(int16_t n) override {
        return tryControlCall([&] { return control_.LoadAndReset(n); });
    }
    std::optional<int16_t> Reset(int16_t n) override { return tryControlCall([&] { return control_.Reset(n); }); }
    std::optional<int16_t> Clear(int16_t n) override { return tryControlCall([&] { return control_.Clear(n); }); }
    std::optional<int16_t> ClearAndReset(int16_t n) override {
        return tryControlCall([&] { return control_.ClearAndReset(n); });
    }
    std::optional<int16_t> LoadFrame() override { return tryControlCall([&] { return control_.LoadFrame(); }); }
    std::optional<int16_t> LoadResetFrame() override { return tryControlCall([&] { return control_.LoadResetFrame(); }); }
    std::optional<int16_t> FloatMirrors() override { return tryControlCall([&] { return control_.FloatMirrors(); }); }
    std::optional<int16_t> LoadFrameBuffer(FrameImage& image) override {
        return tryControlCall([&] { return control_.LoadFrameBuffer(image); });
    }
    std::optional<int16_t> LoadImageFileToBuffer(const QString& fileName, FrameImage& image, bool mirror) override;
    std::optional<bool> ExposeAndReset(int16_t mode, int16_t time) override;

private:
    DeviceControl& control_;
};

}  // namespace program
