// The board link: finding the board among the function driver's interfaces, opening it and its pipes,
// command packets, frame writes and system error messages.
#include <cstdio>
#include <cstring>
#include <vector>

#include "jbx_ctrl.h"
#include "ui/messagebox.h"

namespace jbx {

using namespace usbfn;
using ui::MB_ICONHAND;

namespace {

constexpr size_t kDevicePathChars = 255;  // DevicePath holds 255 characters and a terminator
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t kMessageBufferChars = 128;

HANDLE openShared(const std::u16string& path) {
    return CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
}

}  // namespace

// Opens the nth present interface of classGuid, counting from 1, so n = 2 passes over the first
// one enumerated and opens the second. An n below 1 never matches, and the walk then ends with
// INVALID_HANDLE_VALUE, as it does when fewer than n interfaces are present.
HANDLE CJBX4700CtrlCtrl::FindDeviceInterface(const Guid& classGuid, std::u16string& path, int n) {
    UniqueDevInfo info(SetupDiGetClassDevs(&classGuid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!info.valid()) return INVALID_HANDLE_VALUE;

    int counted = 0;
    for (uint32_t index = 0;; ++index) {
        DeviceInterfaceData data;
        if (!SetupDiEnumDeviceInterfaces(info.get(), &classGuid, index, &data)) {
            if (GetLastError() == ERROR_NO_MORE_ITEMS) return INVALID_HANDLE_VALUE;
            continue;  // an index that fails otherwise is skipped
        }
        if (++counted == n) return OpenDeviceInterface(info.get(), data, path);
    }
}

// Asks for the detail twice: the first call has no buffer and serves only to learn the size, so
// its result is ignored; the second fills the storage. path is replaced before the open is tried,
// so it can change even when the returned handle is invalid.
HANDLE CJBX4700CtrlCtrl::OpenDeviceInterface(HDEVINFO set, const DeviceInterfaceData& data, std::u16string& path) {
    uint32_t required = 0;
    SetupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &required);
    // The fixed size is the minimum, so writing cbSize stays inside the storage even if the first
    // call left required at 0.
    std::vector<uint8_t> storage(std::max<uint32_t>(required, kDetailFixedSize));
    auto* detail = reinterpret_cast<DeviceInterfaceDetailData*>(storage.data());
    // The setup API expects the size of the structure's fixed part here, not that of the whole
    // buffer.
    detail->cbSize = kDetailFixedSize;
    if (!SetupDiGetDeviceInterfaceDetail(set, &data, detail, static_cast<uint32_t>(storage.size()), nullptr)) {
        ShowSystemError(GetLastError(), "SetupDiGetDeviceInterfaceDetail Error");
        return INVALID_HANDLE_VALUE;
    }
    std::u16string found(detail->devicePath);
    // A path that does not fit the object's 255 characters is refused rather than cut short.
    if (found.size() > kDevicePathChars) {
        // Nothing is shown at this point; OpenDevice shows its own message when it finds the
        // handle invalid.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    path = found;
    return openShared(path);
}

// A pipe is opened as a name below the device path, so DevicePath must already hold what
// FindDeviceInterface stored there.
HANDLE CJBX4700CtrlCtrl::OpenPipe(const std::u16string& name) {
    return openShared(DevicePath + u"\\" + name);
}

// The device comes first because finding it fills DevicePath, from which both pipe paths are
// built. The first step that fails shows its message and returns 0 without trying the rest.
int16_t CJBX4700CtrlCtrl::OpenDevice(int n) {
    DeviceHandle.reset(FindDeviceInterface(DeviceInterfaceClassGuid, DevicePath, n));
    if (!DeviceHandle.valid()) {
        ShowMessage("Failed to open communications with the device", MB_ICONHAND);
        return 0;
    }
    OutputPipeHandle.reset(OpenPipe(OutputPipeName));
    if (!OutputPipeHandle.valid()) {
        ShowMessage("Failed to open handle to Output Data Pipe", MB_ICONHAND);
        return 0;
    }
    InputPipeHandle.reset(OpenPipe(InputPipeName));
    if (!InputPipeHandle.valid()) {
        ShowMessage("Failed to open handle to Input Data Pipe", MB_ICONHAND);
        return 0;
    }
    return Reboot();  // the reboot request is the last step of every open
}

void CJBX4700CtrlCtrl::CloseDevice() {
    OutputPipeHandle.reset();
    InputPipeHandle.reset();
    DeviceHandle.reset();
}

// Requests call this before touching DeviceHandle, so a closed board gives one plain message and a
// 0 result instead of a system error from an invalid handle.
bool CJBX4700CtrlCtrl::RequireOpenDevice() {
    if (DeviceOpen()) return true;
    ShowMessage("The device is not attached", MB_ICONHAND);
    return false;
}

int16_t CJBX4700CtrlCtrl::GetDevice() {
    // OpenDevice finishes each open before reset lets go of the previous handle, so without this
    // the old handles would still be open while the board is searched for again.
    CloseDevice();
    return OpenDevice(1);
}

// DeviceIndex counts from 1, so 1 selects the same interface as GetDevice.
int16_t CJBX4700CtrlCtrl::GetDeviceMulti(int16_t DeviceIndex) {
    CloseDevice();
    return OpenDevice(DeviceIndex);
}

// A request that succeeds but reports no bytes transferred is treated as a failure too.
int16_t CJBX4700CtrlCtrl::WriteCommand(uint8_t* packet, uint32_t length) {
    if (!RequireOpenDevice()) return 0;
    uint32_t returned = 0;
    if (DeviceIoControl(DeviceHandle.get(), IoctlVendorWrite, packet, length, packet, length, &returned) &&
        returned != 0)
        return 1;
    ShowSystemError(GetLastError(), "Error while writing command to device.");
    return 0;
}

// The reply is written over the packet that carried the request, so its first byte lands in
// bytes[0], where the opcode was.
int16_t CJBX4700CtrlCtrl::ReadCommand(uint8_t* packet, uint32_t length) {
    if (!RequireOpenDevice()) return 0;
    uint32_t returned = 0;
    if (DeviceIoControl(DeviceHandle.get(), IoctlVendorRead, packet, length, packet, length, &returned))
        return 1;
    ShowSystemError(GetLastError(), "Error while reading from device.");
    return 0;
}

int16_t CJBX4700CtrlCtrl::SendCommand(uint8_t opcode, uint8_t arg1, uint8_t arg2, uint32_t length) {
    VendorCommand.fill(opcode, arg1, arg2);
    return WriteCommand(VendorCommand.bytes, length);
}

const VendorCommandPacket* CJBX4700CtrlCtrl::QueryCommand(uint8_t opcode, uint8_t arg1, uint8_t arg2,
                                                          uint32_t length) {
    VendorCommand.fill(opcode, arg1, arg2);
    return ReadCommand(VendorCommand.bytes, length) ? &VendorCommand : nullptr;
}

// Splits the data into full chunks and a last short write. For a length of two chunks plus 10
// bytes, the loop writes at offsets 0 and one chunk, then the remainder step writes 10 bytes at
// offset two chunks. An exact multiple has no short write, a length of 0 writes nothing and
// returns 1, and the first failed write stops the rest.
int16_t CJBX4700CtrlCtrl::WriteData(const uint8_t* data, uint32_t length) {
    const uint32_t chunks = length / board::kMaxWriteChunk;
    const uint32_t remainder = length % board::kMaxWriteChunk;
    bool ok = true;
    uint32_t written = 0;
    for (uint32_t i = 0; i < chunks && ok; ++i)
        ok = WriteFile(OutputPipeHandle.get(), data + i * board::kMaxWriteChunk, board::kMaxWriteChunk, &written);
    if (ok && remainder != 0)
        ok = WriteFile(OutputPipeHandle.get(), data + chunks * board::kMaxWriteChunk, remainder, &written);
    if (ok) return 1;
    ShowSystemError(GetLastError(), "Error while writing Data to device.");
    return 0;
}

// The error code is a parameter so that callers read GetLastError() at once, before formatting or
// showing the message can change it.
void CJBX4700CtrlCtrl::ShowSystemError(uint32_t code, const std::string& caption) {
    // The system text must fit a 128-character buffer; when it does not, it is left out.
    std::string text = FormatMessage(code);
    // At most 127 characters are kept, which leaves room for a terminator in the 128; a longer
    // text still shows the caption with an empty "Error Msg:".
    if (text.size() >= kMessageBufferChars) text.clear();
    std::string message = caption + "\nError Msg: " + text;
    ShowMessage(message, MB_ICONHAND);
}

// A closed device is reported to the user, but a request that the driver refuses only returns 0.
int16_t CJBX4700CtrlCtrl::Reboot() {
    if (!RequireOpenDevice()) return 0;
    uint32_t returned = 0;
    return DeviceIoControl(DeviceHandle.get(), IoctlReboot, nullptr, 0, nullptr, 0, &returned) ? 1 : 0;
}

// Asks the driver rather than trusting the open handles. An answer of 0 closes all three handles,
// so later requests stop at RequireOpenDevice; a failed request proves nothing about the board and
// closes nothing.
bool CJBX4700CtrlCtrl::IsDeviceAttached() {
    if (!DeviceOpen()) return false;
    uint32_t value = 0, returned = 0;
    if (!DeviceIoControl(DeviceHandle.get(), IoctlIsDeviceAttached, nullptr, 0, &value, sizeof value, &returned))
        return false;  // the handles stay as they are
    if (value == 0) {
        CloseDevice();
        return false;
    }
    return true;
}

namespace {

// Endpoint numbers name the pipes: 2 the output pipe (index 0), 6 the input pipe (index 1).
int pipeIndex(int16_t sPipeNum) {
    if (sPipeNum == 2) return 0;
    if (sPipeNum == 6) return 1;
    return -1;
}

}  // namespace

// The driver is sent the pipe's index as a 32-bit value, not the endpoint number: 6 goes out as 1.
// Any number other than 2 or 6 is refused before a request is made.
int16_t CJBX4700CtrlCtrl::PipeRequest(uint32_t code, int16_t sPipeNum) {
    if (!RequireOpenDevice()) return 0;
    int index = pipeIndex(sPipeNum);
    if (index < 0) {
        ShowMessage("Invalid pipe number", MB_ICONHAND);
        return 0;
    }
    uint32_t in = static_cast<uint32_t>(index), returned = 0;
    return DeviceIoControl(DeviceHandle.get(), code, &in, sizeof in, nullptr, 0, &returned) ? 1 : 0;
}

int16_t CJBX4700CtrlCtrl::ResetPipe(int16_t sPipeNum) { return PipeRequest(IoctlResetPipe, sPipeNum); }

int16_t CJBX4700CtrlCtrl::AbortPipe(int16_t sPipeNum) { return PipeRequest(IoctlAbortPipe, sPipeNum); }

int32_t CJBX4700CtrlCtrl::GetDriverRev() {
    if (!RequireOpenDevice()) return 0;
    uint16_t words[3] = {};
    uint32_t returned = 0;
    if (!DeviceIoControl(DeviceHandle.get(), IoctlGetDriverVersion, nullptr, 0, words, sizeof words, &returned))
        return 0;
    // The first word is the high half: words of 1 and 2 give 0x00010002, or 65538.
    uint32_t packed = (static_cast<uint32_t>(words[0]) << 16) | words[1];
    // A nonzero third word sets the top bit, so the same version comes back as 0x80010002, a
    // negative number. Callers must mask that bit before comparing versions.
    if (words[2] != 0) packed |= 0x80000000u;
    return static_cast<int32_t>(packed);
}

}  // namespace jbx
