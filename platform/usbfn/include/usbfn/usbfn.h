// The USB function driver and device-interface enumeration as the device control sees them: present
// interfaces of a class, their paths, handles opened on a path, the ten device-control codes, plain
// pipe writes, and system error codes with their texts. Beneath, one translation of these calls onto
// USB requests over the transport seam (see transport.h and protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "automation/types.h"
#include "usbfn/transport.h"

namespace usbfn {

using automation::Guid;

// ---- system error codes (the values the control's messages report) ----
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_BAD_COMMAND = 22;
constexpr uint32_t ERROR_CRC = 23;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BUSY = 170;
constexpr uint32_t ERROR_SEM_TIMEOUT = 121;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr uint32_t ERROR_IO_DEVICE = 1117;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// The calling thread's last error, as the calls below leave it.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// The system's message text for a code ("" when there is none), as FormatMessage with the system
// table, inserts ignored and the user's default language gives it: the text ends in ".\r\n". Every
// code that these calls leave has a text.
std::string FormatMessage(uint32_t code);
// The system error code a transport failure is reported as (NoDevice: ERROR_DEVICE_NOT_CONNECTED,
// Stall: ERROR_GEN_FAILURE, Timeout: ERROR_SEM_TIMEOUT, Access: ERROR_ACCESS_DENIED, ...).
uint32_t errorFromStatus(UsbStatus status);

// ---- handles ----
using HANDLE = intptr_t;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t OPEN_EXISTING = 3;

// Opens a device-interface path (a board) or that path, a backslash and a pipe name ("PIPE00" for the
// output pipe, endpoint 2; "PIPE01" for the input pipe, endpoint 6), matched exactly. Any other path
// fails with ERROR_FILE_NOT_FOUND (an empty one with ERROR_PATH_NOT_FOUND, one holding a NUL character
// with ERROR_BAD_PATHNAME); an interface path of this class whose board is gone with
// ERROR_DEVICE_NOT_CONNECTED; a board that cannot be opened for lack of rights with ERROR_ACCESS_DENIED;
// a disposition other than OPEN_EXISTING with ERROR_INVALID_PARAMETER. Handles on the same board share
// one opened device.
HANDLE CreateFile(const std::u16string& path, uint32_t access, uint32_t share, uint32_t disposition,
                  uint32_t flags);
bool CloseHandle(HANDLE handle);
// Plain write: on the output pipe's handle, a bulk OUT transfer to endpoint 2. On the input pipe's
// handle ERROR_INVALID_FUNCTION, on a device handle ERROR_INVALID_HANDLE.
bool WriteFile(HANDLE handle, const void* data, uint32_t length, uint32_t* written);

// Closes the handle it holds when it goes (a handle of CreateFile).
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// ---- device-control codes of the function driver ----
constexpr uint32_t IoctlReboot = 0x222031;
constexpr uint32_t IoctlResetPipe = 0x222035;
constexpr uint32_t IoctlAbortPipe = 0x22203D;
constexpr uint32_t IoctlGetDriverVersion = 0x222074;
constexpr uint32_t IoctlIsDeviceAttached = 0x222088;
constexpr uint32_t IoctlGetConfigDescriptor = 0x222400;
constexpr uint32_t IoctlVendorRead = 0x222410;
constexpr uint32_t IoctlVendorWrite = 0x222414;
constexpr uint32_t IoctlGetDeviceDescriptor = 0x222418;
constexpr uint32_t IoctlGetOtherSpeedConfigDescriptor = 0x22241C;

// Device control on a device or pipe handle. Unknown codes fail with ERROR_INVALID_PARAMETER; buffers
// too small for a code's data with ERROR_INSUFFICIENT_BUFFER; a null buffer with a length with
// ERROR_INVALID_PARAMETER. Once the board is gone every code fails with ERROR_DEVICE_NOT_CONNECTED,
// except IoctlIsDeviceAttached, which succeeds with the value 0. The README gives the USB requests
// each code makes.
bool DeviceIoControl(HANDLE handle, uint32_t code, void* in, uint32_t inLength, void* out,
                     uint32_t outLength, uint32_t* returned);

// ---- device-interface enumeration ----
constexpr uint32_t DIGCF_PRESENT = 0x2;
constexpr uint32_t DIGCF_DEVICEINTERFACE = 0x10;

// The board's interface class, served by this function driver.
extern const Guid DeviceInterfaceClassGuid;

using HDEVINFO = intptr_t;
constexpr HDEVINFO INVALID_DEVINFO = -1;

struct DeviceInterfaceData {
    uint32_t cbSize = sizeof(DeviceInterfaceData);
    Guid interfaceClassGuid;
    uint32_t flags = 0;
    uintptr_t reserved = 0;
};

// Interface detail: a size field followed by the path. The fixed part's size is what the caller
// stores in cbSize before the fetch.
struct DeviceInterfaceDetailData {
    uint32_t cbSize = 0;
    char16_t devicePath[1];
};
constexpr uint32_t kDetailFixedSize = offsetof(DeviceInterfaceDetailData, devicePath) + sizeof(char16_t);

// A snapshot of the present interfaces of a class, taken when the set is made.
HDEVINFO SetupDiGetClassDevs(const Guid* classGuid, uint32_t flags);
bool SetupDiEnumDeviceInterfaces(HDEVINFO set, const Guid* classGuid, uint32_t index,
                                 DeviceInterfaceData* data);
// With detail == nullptr and size 0, fails with ERROR_INSUFFICIENT_BUFFER and gives the required size.
// detail->cbSize must hold kDetailFixedSize (else ERROR_INVALID_PARAMETER).
bool SetupDiGetDeviceInterfaceDetail(HDEVINFO set, const DeviceInterfaceData* data,
                                     DeviceInterfaceDetailData* detail, uint32_t detailSize,
                                     uint32_t* requiredSize);
bool SetupDiDestroyDeviceInfoList(HDEVINFO set);

// Destroys the enumeration set it holds when it goes.
class UniqueDevInfo {
public:
    UniqueDevInfo() = default;
    explicit UniqueDevInfo(HDEVINFO set) : set_(set) {}
    UniqueDevInfo(UniqueDevInfo&& other) noexcept : set_(other.set_) { other.set_ = INVALID_DEVINFO; }
    UniqueDevInfo& operator=(UniqueDevInfo&& other) noexcept {
        if (this != &other) {
            reset();
            set_ = other.set_;
            other.set_ = INVALID_DEVINFO;
        }
        return *this;
    }
    ~UniqueDevInfo() { reset(); }
    HDEVINFO get() const { return set_; }
    bool valid() const { return set_ != INVALID_DEVINFO; }
    void reset() {
        if (valid()) SetupDiDestroyDeviceInfoList(set_);
        set_ = INVALID_DEVINFO;
    }

private:
    HDEVINFO set_ = INVALID_DEVINFO;
};

// ---- for tests and the trace ----
// Every call above that reaches a handle or path, in order, one line each with its outcome, e.g.
//   "CreateFile \\?\usb#...\PIPE00 -> handle 0x10"   "CloseHandle 0x10 -> ok"
//   "WriteFile 0x10 6144 -> ok 6144"   "DeviceIoControl 0x10 0x222414 in 3: f3 02 00 out 3 -> ok 3"
//   "SetupDiGetClassDevs {76ace0dc-...} 0x12 -> set 0x14, 1 interfaces"   "... -> error 259"
// The observer runs on the calling thread; nullptr removes it.
void setCallObserver(std::function<void(const std::string&)> observer);
// Handles and enumeration sets still open (a leak check for tests).
size_t openHandleCount();

// Interface path of a present device: "\\?\usb#vid_xxxx&pid_xxxx#<location>#{class guid}", the ids in
// lower-case hex and the class GUID in lower case, as the system writes interface paths.
std::u16string interfacePathFor(uint16_t vendorId, uint16_t productId, const std::string& location);

}  // namespace usbfn
