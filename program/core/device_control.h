// The device control as the program reaches it: created by its class through the automation layer and
// called late-bound by dispatch identifier (members it lacks, by name). Each typed member returns what the
// control returned, read as the program reads it (16-bit results as int16_t).
//
// Every member has one error style: a call the control refuses (the member cannot be reached, raises an
// error, or its result is not of the member's kind) answers nothing, and members without a result answer
// false. The caller decides what an empty answer means where it calls; lastRefusal() keeps the reason of
// the latest refusal for the callers that report it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

class DeviceControl : public ExecControl {
public:
    // Creates the control by its class; nullptr with the reason in `error` when it cannot be created
    // (not registered, its module missing), naming the class registry file that was searched.
    static std::unique_ptr<DeviceControl> create(std::string* error);
    explicit DeviceControl(automation::ComPtr<automation::IDispatch> object);

    // A member that the type library may not offer, looked up by name at the moment of the call; `args`
    // in call order, by-reference arguments as VT_BYREF variants. Nothing when the control lacks the
    // member or refuses the call.
    std::optional<automation::Variant> invokeByName(const std::string& name, std::vector<automation::Variant> args);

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

    // The board menu's and the dialogs' members (16-bit results read as 16-bit integers).
    std::optional<int16_t> GetDevice();
    std::optional<int16_t> EnableParallel(int16_t enable);
    std::optional<int16_t> GetSpeedMode();
    std::optional<int16_t> Reboot();
    std::optional<int16_t> GetUSBStatus(int16_t statusType, int16_t index);
    std::optional<int16_t> GetVendorStatus();
    std::optional<int16_t> GetFirmwareRev();
    std::optional<int16_t> GetHardwareRev();
    std::optional<int16_t> GetEEPromAddress();
    std::optional<int16_t> SetEEPromAddress(int16_t address);
    std::optional<int16_t> DownloadCode(const std::string& fileName);
    std::optional<int16_t> VerifyFirmware(const std::string& fileName);
    // Descriptor members fill `buffer` (an array of variants) and return 1, or return 0.
    std::optional<int16_t> GetDeviceDescriptor(automation::Variant& buffer);
    std::optional<int16_t> GetConfigDescriptor(automation::Variant& buffer);
    std::optional<int16_t> GetEndPointDescriptor(automation::Variant& buffer, int16_t endPoint);
    bool ClearVariant(automation::Variant& variant);
    // Converts a picture into a converted frame file; non-zero when the file was written.
    std::optional<int16_t> ConvertImage(const std::string& source, const std::string& dest, int16_t mirror);
    std::optional<bool> IsDeviceAttached();
    std::optional<int32_t> GetActivexRev();
    std::optional<int32_t> GetDriverRev();
    std::optional<std::string> GetRevision();
    bool AboutBox();

    std::optional<std::string> appPath();
    bool setAppPath(const std::string& path);

    // "The device control refused GetDevice: DISP_E_EXCEPTION": the member and the reason of the latest
    // refused call; empty before any.
    const std::string& lastRefusal() const { return lastRefusal_; }

    automation::IDispatch* object() const { return object_.get(); }

    // How many calls so far may have replaced the control's FrameBuffer (a picture or frame image loaded
    // into it, a conversion), whatever they returned: a frame the program handed over earlier is only still
    // there while this has not moved.
    uint64_t frameBufferLoads() const override { return frameBufferLoads_; }

private:
    // The member's result, or nothing with the refusal noted. `args` in call order.
    std::optional<automation::Variant> invoke(automation::DISPID id, const char* member,
                                              std::vector<automation::Variant> args = {},
                                              automation::InvokeKind kind = automation::InvokeKind::Method);
    // The result converted to `type`, or nothing with the refusal noted.
    std::optional<automation::Variant> invokeAs(automation::VARTYPE type, automation::DISPID id, const char* member,
                                                std::vector<automation::Variant> args = {},
                                                automation::InvokeKind kind = automation::InvokeKind::Method);
    std::optional<int16_t> i2(automation::DISPID id, const char* member, std::vector<automation::Variant> args = {});
    std::optional<int32_t> i4(automation::DISPID id, const char* member);
    std::optional<std::string> text(automation::DISPID id, const char* member, automation::InvokeKind kind);
    void refused(const std::string& member, automation::HRESULT hr);
    void noteCall(automation::DISPID id);
    automation::ComPtr<automation::IDispatch> object_;
    uint64_t frameBufferLoads_ = 0;
    std::string lastRefusal_;
};

// Element `index` of a descriptor array as an unsigned 16-bit value (byte fields as they are, word fields
// as their unsigned 16-bit value); nullopt when the array or element is missing.
std::optional<uint16_t> descriptorElement(const automation::Variant& array, int index);

}  // namespace program
