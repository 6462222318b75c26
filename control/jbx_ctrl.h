// The device control object: its fields, its dispatch interface and the board link beneath it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "automation/dispatch.h"
#include "automation/persist.h"
#include "command_link.h"
#include "jbx_ctrl/dispatch_interface.h"
#include "usbfn/protocol.h"
#include "usbfn/usbfn.h"

// Declarations suffice, because this header uses QPainter and QRect only by pointer or reference.
class QPainter;
class QRect;

namespace jbx {

// The board takes the very frame that the dispatch interface carries.
static_assert(board::kFrameBytes == kFrameBufferBytes);

class FrameImages;
class FirmwareMembers;

using automation::Bstr;
using automation::HRESULT;
using automation::Variant;

// One object is the automation server, the persistent and drawable control, and the board link.
// Through the CommandLink base the firmware component sends commands and shows messages without
// depending on this class. The dispatch table in members.cpp calls the public members directly,
// and reaches the picture and firmware work through images() and firmware().
class CJBX4700CtrlCtrl : public automation::IDispatch,
                         public automation::IPersistPropertyBag,
                         public automation::IViewObject,
                         public automation::ISpecifyPropertyPages,
                         public automation::IOleObject,
                         public CommandLink {
public:
    // The constructor and destructor are private, so outside code gets its object here and gives
    // it up through Release.
    static HRESULT create(automation::IUnknown* outer, const automation::Guid& iid, void** object);

    // ---- IUnknown / IDispatch ----
    HRESULT QueryInterface(const automation::Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, automation::LCID lcid, automation::TypeInfo* info) override;
    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, automation::LCID lcid,
                          automation::DISPID* ids) override;
    // makeTable aborts on a row with more than kMaxMemberParams parameters, so the room for
    // coerced arguments here depends on that limit.
    HRESULT Invoke(automation::DISPID id, automation::InvokeKind kind, std::span<Variant> args, Variant* result,
                   automation::ExcepInfo* excep, uint32_t* argErr) override;

    // ---- persistence and drawing (the framework's part) ----
    HRESULT GetClassID(automation::Guid* clsid) override;
    HRESULT InitNew() override;
    HRESULT Load(automation::IPropertyBag* bag) override;
    HRESULT Save(automation::IPropertyBag* bag, bool clearDirty, bool saveAllProperties) override;
    HRESULT Draw(QPainter* painter, int x, int y, int width, int height) override;
    void DoPropExchange(automation::IPropertyBag* bag, bool loading);
    void OnResetState();
    void OnDraw(QPainter& painter, const QRect& bounds);

    // ---- the framework's generated hooks: property pages, user type name, miscellaneous status ----
    HRESULT GetPages(std::vector<automation::Guid>* pages) override;
    HRESULT GetUserType(uint32_t formOfType, std::string* userType) override;
    HRESULT GetMiscStatus(uint32_t aspect, uint32_t* status) override;

    // ---- the message gate ----
    int ShowMessage(const std::string& text, uint32_t style, unsigned helpContext = 0) override;

    // ---- properties ----
    bool GetAllowMessageBoxes() const { return AllowMessageBoxes; }
    // Turning messages off also changes answers: ShowMessage then returns 0, which
    // ConfirmFirmwareVersion takes as No, so DownloadCode returns 2 unless the board reports
    // version 0.0.
    void SetAllowMessageBoxes(bool allow) { AllowMessageBoxes = allow; }
    Bstr GetAppPath() const { return AppPath; }
    void SetAppPath(const Bstr& path) { AppPath = path; }

    // ---- device link ----
    usbfn::HANDLE FindDeviceInterface(const automation::Guid& classGuid, std::u16string& path, int n);
    usbfn::HANDLE OpenDeviceInterface(usbfn::HDEVINFO set, const usbfn::DeviceInterfaceData& data,
                                      std::u16string& path);
    usbfn::HANDLE OpenPipe(const std::u16string& name);
    int16_t OpenDevice(int n);
    void CloseDevice();
    int16_t WriteCommand(uint8_t* packet, uint32_t length);
    int16_t ReadCommand(uint8_t* packet, uint32_t length);
    // Zero means failure, and the firmware loops stop on it. Default arguments of a virtual
    // function come from the static type, so calls made through a CommandLink reference use the
    // defaults declared there; keep the two lists equal.
    int16_t SendCommand(uint8_t opcode, uint8_t arg1 = 0, uint8_t arg2 = 0, uint32_t length = 3) override;
    // Null means failure. The caller does not own the packet; the firmware code copies the bytes
    // it needs out of it before sending another command.
    const VendorCommandPacket* QueryCommand(uint8_t opcode, uint8_t arg1 = 0, uint8_t arg2 = 0,
                                            uint32_t length = 3) override;
    int16_t WriteData(const uint8_t* data, uint32_t length);
    void ShowSystemError(uint32_t code, const std::string& caption);
    bool DeviceOpen() const { return DeviceHandle.valid(); }
    // Shows "The device is not attached" when no board is open.
    bool RequireOpenDevice();

    int16_t GetDevice();
    int16_t GetDeviceMulti(int16_t DeviceIndex);
    int16_t Reboot();
    bool IsDeviceAttached();
    int16_t ResetPipe(int16_t sPipeNum);
    int16_t AbortPipe(int16_t sPipeNum);
    int32_t GetDriverRev();

    // ---- board commands and queries ----
    int16_t LoadBlock(int16_t sBlockNum);
    int16_t LoadAndReset(int16_t sBlockNum);
    int16_t Reset(int16_t sBlockNum);
    int16_t Clear(int16_t sBlockNum);
    int16_t ClearAndReset(int16_t sBlockNum);
    int16_t FloatMirrors();
    // Takes no picture: the load commands send what FrameBuffer holds at that moment, so it must
    // be filled beforehand.
    int16_t LoadFrame();
    int16_t LoadResetFrame();
    int16_t LoadFrameBuffer(Variant& VarPBuffer);
    int16_t GetUSBStatus(int16_t StatusType, int16_t Index);
    int16_t GetVendorStatus();
    int16_t GetFirmwareRev();
    Bstr GetRevision();
    int16_t GetSpeedMode();
    // The reference is to the caller's own variable, which the dispatch table passes on from a
    // by-reference VARIANT parameter.
    int16_t GetDeviceDescriptor(Variant& DescriptorBuffer);
    int16_t GetConfigDescriptor(Variant& DescriptorBuffer);
    int16_t GetOtherConfigDescriptor(Variant& DescriptorBuffer);
    int16_t GetEndPointDescriptor(Variant& DescriptorBuffer, int16_t EPNumber);
    int16_t SetEEPromAddress(int16_t sMode);
    int16_t GetEEPromAddress();
    int16_t LoadTestPattern(int16_t pattern);
    int16_t GetHardwareRev();
    int16_t SetHardwareRev(int16_t sRev, const Bstr& szPassword);
    int16_t GetConfiguration();
    // Part of CommandLink because DownloadCode calls it with 0 between writing the image and
    // verifying it.
    int16_t SetConfiguration(int16_t sConfig) override;
    int16_t EnableParallel(int16_t EnablePar);

    // ---- small members ----
    void ClearVariant(Variant& PVariant);
    int32_t GetActivexRev();
    void AboutBox();

    // ---- frame and pictures; firmware (their own components) ----
    FrameImages& images() { return *images_; }
    // Dereferences the pointer without a test, so firmware_ must be filled before the first
    // dispatch call arrives.
    FirmwareMembers& firmware() { return *firmware_; }

private:
    CJBX4700CtrlCtrl();
    // Must be defined where FrameImages and FirmwareMembers are complete types, because the
    // unique_ptr members delete them.
    ~CJBX4700CtrlCtrl();

    int16_t PipeRequest(uint32_t code, int16_t sPipeNum);
    int16_t SendBlockCommand(uint8_t opcode, int16_t sBlockNum);
    int16_t SendBlockWithData(uint8_t opcode, int16_t sBlockNum);
    int16_t SendFrameWithData(uint8_t opcode);
    int16_t ReadDescriptor(uint32_t code, uint8_t* buffer);
    int16_t ReadConfigArray(uint32_t code, Variant& DescriptorBuffer);

    // Starts at 1, so the creator holds a reference without calling AddRef. Being atomic covers
    // the count alone, not the other fields.
    std::atomic<uint32_t> refs_{1};

    // Fields, in the order of the object.
    bool AllowMessageBoxes = true;
    std::u16string DevicePath;
    int16_t BlockSize = board::kBlockBytes;
    uint16_t ConfigurationWord = 0;
    // Open when they hold anything but the invalid handle; members test DeviceHandle alone.
    usbfn::UniqueHandle InputPipeHandle;
    usbfn::UniqueHandle OutputPipeHandle;
    // Input is PIPE01 and output is PIPE00, so the numbers run against the order of the fields.
    std::u16string InputPipeName = u"PIPE01";
    std::u16string OutputPipeName = u"PIPE00";
    usbfn::UniqueHandle DeviceHandle;
    Bstr AppPath;
    // Stored inside the object and zeroed on construction: 768 rows of 128 bytes make 98304 bytes,
    // so a control takes more than 96 KiB.
    std::array<uint8_t, kFrameBufferBytes> FrameBuffer{};  // the frame the load commands send
    VendorCommandPacket VendorCommand;
    std::unique_ptr<FrameImages> images_;      // MemBufTable and MemBufCount
    // Declared last and therefore destroyed first, while the handles and buffers above still
    // exist.
    std::unique_ptr<FirmwareMembers> firmware_;
};

// Objects and factory locks alive in this module.
automation::ModuleCounter& moduleCounter();

}  // namespace jbx
