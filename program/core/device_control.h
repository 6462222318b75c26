// The device control as the program reaches it: created by its class through the automation layer and
// called late-bound by dispatch identifier (members it lacks, by name). Each typed member returns what the
// control returned, read as the program reads it (16-bit results as int16_t).
//
// The members a script runs (ExecControl) go straight to dispatch and answer nothing when the call is
// refused: a run carries on from the result. The board menu's and dialogs' members throw ControlCallError
// instead, so callers that must survive a failing call catch it where they would have an error handler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>

#include "automation/dispatch.h"
#include "automation/variant.h"
#include "jbx_ctrl/dispatch_interface.h"

namespace program {

// One frame image as it crosses the control: a variant holding a byte array of the frame's 98,304 bytes
// and one spare that nothing reads.
constexpr uint32_t FrameImageSize = jbx::kFrameImageElements;
using FrameImage = automation::Variant;
FrameImage NewFrameImage();  // zero-filled

// The members a script uses. Every member gives the control's 16-bit result, or nothing when the call
// itself failed (the member could not be reached, or raised an error).
class ExecControl {
public:
    virtual ~ExecControl() = default;
    virtual std::optional<int16_t> LoadBlock(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> LoadAndReset(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> Reset(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> Clear(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> ClearAndReset(int16_t sBlockNum) = 0;
    virtual std::optional<int16_t> LoadFrame() = 0;
    virtual std::optional<int16_t> LoadResetFrame() = 0;
    virtual std::optional<int16_t> FloatMirrors() = 0;
    virtual std::optional<int16_t> LoadFrameBuffer(FrameImage& image) = 0;
    virtual std::optional<int16_t> LoadImageFileToBuffer(const QString& fileName, FrameImage& image, bool mirror) = 0;
    // Looked up by name at the moment of the call; the result taken as a truth value (empty is false).
    virtual std::optional<bool> ExposeAndReset(int16_t mode, int16_t time) = 0;
    // Counts the calls that may have replaced the control's frame buffer, the script's own included.
    virtual uint64_t frameBufferLoads() const { return 0; }
};

class ControlCallError : public std::runtime_error {
public:
    ControlCallError(const std::string& member, automation::HRESULT hr);
    automation::HRESULT hr() const { return hr_; }

private:
    automation::HRESULT hr_;
};

// What a call to the control answers, or nothing when the control refused it.
template <class Call>
auto tryControlCall(Call call) -> std::optional<decltype(call())> {
    try {
        return call();
    } catch (const ControlCallError&) {
        return std::nullopt;
    }
}

class DeviceControl : public ExecControl {
public:
    // Creates the control by its class; nullptr with the reason in `error` when it cannot be created
    // (not registered, its module missing), naming the class registry file that was searched.
    static std::unique_ptr<DeviceControl> create(std::string* error);
    explicit DeviceControl(automation::ComPtr<automation::IDispatch> object);

    // Late binding. `args` in call order; by-reference arguments are VT_BYREF variants.
    automation::Variant invoke(automation::DISPID id, std::vector<automation::Variant> args = {},
                               automation::InvokeKind kind = automation::InvokeKind::Method,
                               const char* member = "");
    // A member that the type library may not offer, looked up by name; the HRESULT of the lookup or the
    // call comes back (DISP_E_UNKNOWNNAME for a missing member), the value in `result`.
    automation::HRESULT invokeByName(const std::string& name, std::vector<automation::Variant> args,
                                     automation::Variant* result);

    // The script's members.
    std::optional<int16_t> LoadBlock(int16_t block) override;
    std::optional<int16_t> LoadAndReset(int16_t block) override;
    std::optional<int16_t> Reset(int16_t block) override;
    std::optional<int16_t> Clear(int16_t block) override;
    std::optional<int16_t> ClearAndReset(int16_t block) override;
    std::optional<int16_t> LoadFrame() override;
    std::optional<int16_t> LoadResetFrame() override;
    std::optional<int16_t> FloatMirrors() override;
    // `image` is a variant holding a byte array, read or filled in place.
    std::optional<int16_t> LoadFrameBuffer(FrameImage& image) override;
    std::optional<int16_t> LoadImageFileToBuffer(const QString& fileName, FrameImage& image, bool mirror) override;
    std::optional<bool> ExposeAndReset(int16_t mode, int16_t time) override;

    // The other typed members (16-bit results read as 16-bit integers).
    int16_t GetDevice();
    int16_t EnableParallel(int16_t enable);
    int16_t GetSpeedMode();
    int16_t Reboot();
    int16_t GetUSBStatus(int16_t statusType, int16_t index);
    int16_t GetVendorStatus();
    int16_t GetFirmwareRev();
    int16_t GetHardwareRev();
    int16_t GetEEPromAddress();
    int16_t SetEEPromAddress(int16_t address);
    int16_t DownloadCode(const std::string& fileName);
    int16_t VerifyFirmware(const std::string& fileName);
    // Descriptor members fill `buffer` (an array of variants) and return 1, or return 0.
    int16_t GetDeviceDescriptor(automation::Variant& buffer);
    int16_t GetConfigDescriptor(automation::Variant& buffer);
    int16_t GetEndPointDescriptor(automation::Variant& buffer, int16_t endPoint);
    void ClearVariant(automation::Variant& variant);
    // Converts a picture into a converted frame file; non-zero when the file was written.
    int16_t ConvertImage(const std::string& source, const std::string& dest, int16_t mirror);
    bool IsDeviceAttached();
    int32_t GetActivexRev();
    int32_t GetDriverRev();
    std::string GetRevision();
    void AboutBox();

    std::string appPath();
    void setAppPath(const std::string& path);

    automation::IDispatch* object() const { return object_.get(); }

    // How many calls so far may have replaced the control's FrameBuffer (a picture or frame image loaded
    // into it, a conversion), whatever they returned: a frame the program handed over earlier is only still
    // there while this has not moved.
    uint64_t frameBufferLoads() const override { return frameBufferLoads_; }

private:
    // A member's result as a 16-bit integer in `out`; the HRESULT of the call or of the conversion.
    automation::HRESULT callI2(automation::DISPID id, std::vector<automation::Variant> args, int16_t* out);
    std::optional<int16_t> tryI2(automation::DISPID id, std::vector<automation::Variant> args);
    int16_t i2(automation::DISPID id, std::vector<automation::Variant> args, const char* member);
    void noteCall(automation::DISPID id);
    automation::ComPtr<automation::IDispatch> object_;
    uint64_t frameBufferLoads_ = 0;
};

// Element `index` of a descriptor array as an unsigned 16-bit value (byte fields as they are, word fields
// as their unsigned 16-bit value); nullopt when the array or element is missing.
std::optional<uint16_t> descriptorElement(const automation::Variant& array, int index);

}  // namespace program
