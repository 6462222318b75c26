// Board commands and queries: one command packet each, frame data after the load commands, the USB
// descriptor arrays, the hardware revision and the configuration word.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "jbx_ctrl.h"
#include "ui/messagebox.h"

namespace jbx {

using namespace automation;
using namespace board;
using ui::MB_ICONHAND;

namespace {

// Block numbers go out as the low byte of number - 1: 1..16 as 0..15, all blocks (256) as 0xFF.
uint8_t blockByte(int16_t sBlockNum) { return static_cast<uint8_t>((sBlockNum - 1) & 0xFF); }

bool validBlock(int16_t n) { return n >= 1 && n <= kBlocks; }

// The hardware-revision password: a setting, defaulting to the board maker's word.
std::u16string hardwarePassword() {
    const char* setting = std::getenv("JBX_HW_REV_PASSWORD");
    return Bstr::fromUtf8(setting && *setting ? setting : "wavel").text();
}

// Builds an array of variants, bytes as VT_UI1 and words (little-endian, read signed) as VT_I2.
class DescriptorArray {
public:
    explicit DescriptorArray(uint32_t elements) : array_(SafeArrayCreateVector(VT_VARIANT, 0, elements)) {}
    ~DescriptorArray() {
        if (array_) SafeArrayDestroy(array_);
    }
    bool ok() const { return array_ != nullptr; }
    void byte(int32_t index, uint8_t v) { put(index, Variant::ui1(v)); }
    void word(int32_t index, const uint8_t* at) {
        put(index, Variant::i2(static_cast<int16_t>(at[0] | (at[1] << 8))));
    }
    // Stores the array in the caller's variant, replacing (and releasing) what it held. An array the
    // caller holds locked is never freed: clearing refuses it, and the member fails leaving it alone.
    bool storeIn(Variant& target) {
        Variant& slot = target.deref();
        if (FAILED(VariantClear(&slot))) return false;
        slot = Variant::array(std::exchange(array_, nullptr));
        return true;
    }

private:
    void put(int32_t index, const Variant& v) { SafeArrayPutElement(array_, &index, &v); }
    SafeArray* array_;
};

}  // namespace

// ---- commands ----

int16_t CJBX4700CtrlCtrl::SendBlockCommand(uint8_t opcode, int16_t sBlockNum) {
    return SendCommand(opcode, blockByte(sBlockNum));
}

int16_t CJBX4700CtrlCtrl::SendBlockWithData(uint8_t opcode, int16_t sBlockNum) {
    // A block outside the frame is refused before anything is sent: its data would lie outside.
    if (!validBlock(sBlockNum)) {
        ShowMessage("Invalid block number " + std::to_string(sBlockNum), MB_ICONHAND);
        return 0;
    }
    if (!SendBlockCommand(opcode, sBlockNum)) return 0;
    return WriteData(FrameBuffer.data() + BlockSize * (sBlockNum - 1), static_cast<uint32_t>(BlockSize));
}

int16_t CJBX4700CtrlCtrl::SendFrameWithData(uint8_t opcode) {
    if (!SendCommand(opcode)) return 0;
    return WriteData(FrameBuffer.data(), static_cast<uint32_t>(FrameBuffer.size()));
}

int16_t CJBX4700CtrlCtrl::LoadBlock(int16_t n) { return SendBlockWithData(CmdLoadBlock, n); }
int16_t CJBX4700CtrlCtrl::LoadAndReset(int16_t n) { return SendBlockWithData(CmdLoadAndResetBlock, n); }
int16_t CJBX4700CtrlCtrl::Reset(int16_t n) { return SendBlockCommand(CmdResetBlock, n); }
int16_t CJBX4700CtrlCtrl::Clear(int16_t n) { return SendBlockCommand(CmdClearBlock, n); }
int16_t CJBX4700CtrlCtrl::ClearAndReset(int16_t n) { return SendBlockCommand(CmdClearAndResetBlock, n); }
int16_t CJBX4700CtrlCtrl::LoadFrame() { return SendFrameWithData(CmdLoadFrame); }
int16_t CJBX4700CtrlCtrl::LoadResetFrame() { return SendFrameWithData(CmdLoadResetFrame); }

int16_t CJBX4700CtrlCtrl::FloatMirrors() {
    return SendCommand(CmdFloatMirrors);
}

int16_t CJBX4700CtrlCtrl::SetEEPromAddress(int16_t sMode) {
    return SendCommand(CmdSetEEPromAddress, static_cast<uint8_t>(sMode & 0xFF)) ? sMode : 0;
}

int16_t CJBX4700CtrlCtrl::LoadTestPattern(int16_t pattern) {
    return SendCommand(CmdLoadTestPattern, static_cast<uint8_t>(pattern & 0xFF));
}

int16_t CJBX4700CtrlCtrl::SetHardwareRev(int16_t sRev, const Bstr& szPassword) {
    if (!base::equalIgnoringAsciiCase(szPassword.text(), hardwarePassword())) return 0;
    return SendCommand(CmdSetHardwareRev, static_cast<uint8_t>(sRev & 0xFF), 0, 2);
}

// ---- queries ----

int16_t CJBX4700CtrlCtrl::GetUSBStatus(int16_t StatusType, int16_t Index) {
    const VendorCommandPacket* reply = nullptr;
    if (StatusType == 1)
        reply = QueryCommand(CmdGetDeviceStatus);
    else if (StatusType == 2)
        reply = QueryCommand(CmdGetEndPointStatus, 0, static_cast<uint8_t>(Index & 0xFF));
    return reply ? reply->bytes[0] : 0;
}

int16_t CJBX4700CtrlCtrl::GetVendorStatus() {
    const VendorCommandPacket* reply = QueryCommand(CmdGetVendorStatus);
    return reply ? reply->bytes[0] : 0;
}

int16_t CJBX4700CtrlCtrl::GetFirmwareRev() {
    const VendorCommandPacket* reply = QueryCommand(CmdGetFirmwareRev, 0, 0, 2);
    return reply ? static_cast<int16_t>(reply->bytes[0] | (reply->bytes[1] << 8)) : 0;
}

Bstr CJBX4700CtrlCtrl::GetRevision() { return Bstr::fromUtf8(std::to_string(GetFirmwareRev())); }

int16_t CJBX4700CtrlCtrl::GetSpeedMode() {
    const VendorCommandPacket* reply = QueryCommand(CmdGetSpeedMode, 0, 0, 2);
    return reply ? reply->bytes[0] : -1;
}

int16_t CJBX4700CtrlCtrl::GetEEPromAddress() {
    const VendorCommandPacket* reply = QueryCommand(CmdGetEEPromAddress, 0, 0, 2);
    return reply ? reply->bytes[0] : 0;
}

int16_t CJBX4700CtrlCtrl::GetHardwareRev() {
    const VendorCommandPacket* reply = QueryCommand(CmdGetHardwareRev, 0, 0, 2);
    return reply ? reply->bytes[0] : 0;
}

// ---- descriptors ----

int16_t CJBX4700CtrlCtrl::ReadDescriptor(uint32_t code, uint8_t* buffer) {
    std::memset(buffer, 0, kDescriptorBufferBytes);
    uint32_t returned = 0;
    return usbfn::DeviceIoControl(DeviceHandle.get(), code, buffer, kDescriptorBufferBytes, buffer,
                                  kDescriptorBufferBytes, &returned)
               ? 1
               : 0;
}

int16_t CJBX4700CtrlCtrl::GetDeviceDescriptor(Variant& DescriptorBuffer) {
    if (!RequireOpenDevice()) return 0;
    uint8_t d[kDescriptorBufferBytes];
    if (!ReadDescriptor(usbfn::IoctlGetDeviceDescriptor, d)) return 0;
    DescriptorArray a(14);
    if (!a.ok()) return 0;
    a.byte(0, d[0]);
    a.byte(1, d[1]);
    a.word(2, d + 2);
    a.byte(3, d[4]);
    a.byte(4, d[5]);
    a.byte(5, d[6]);
    a.byte(6, d[7]);
    a.word(7, d + 8);
    a.word(8, d + 10);
    a.word(9, d + 12);
    a.byte(10, d[14]);
    a.byte(11, d[15]);
    a.byte(12, d[16]);
    a.byte(13, d[17]);
    return a.storeIn(DescriptorBuffer) ? 1 : 0;
}

int16_t CJBX4700CtrlCtrl::ReadConfigArray(uint32_t code, Variant& DescriptorBuffer) {
    if (!RequireOpenDevice()) return 0;
    uint8_t d[kDescriptorBufferBytes];
    if (!ReadDescriptor(code, d)) return 0;
    DescriptorArray a(8);
    if (!a.ok()) return 0;
    a.byte(0, d[0]);
    a.byte(1, d[1]);
    a.word(2, d + 2);
    a.byte(3, d[4]);
    // bConfigurationValue is widened to a 16-bit element.
    const uint8_t widened[2] = {d[5], 0};
    a.word(4, widened);
    a.byte(5, d[6]);
    a.byte(6, d[7]);
    a.byte(7, d[8]);
    return a.storeIn(DescriptorBuffer) ? 1 : 0;
}

int16_t CJBX4700CtrlCtrl::GetConfigDescriptor(Variant& DescriptorBuffer) {
    return ReadConfigArray(usbfn::IoctlGetConfigDescriptor, DescriptorBuffer);
}

int16_t CJBX4700CtrlCtrl::GetOtherConfigDescriptor(Variant& DescriptorBuffer) {
    return ReadConfigArray(usbfn::IoctlGetOtherSpeedConfigDescriptor, DescriptorBuffer);
}

int16_t CJBX4700CtrlCtrl::GetEndPointDescriptor(Variant& DescriptorBuffer, int16_t EPNumber) {
    if (!RequireOpenDevice()) return 0;
    if (EPNumber != 2 && EPNumber != 6) return 0;
    uint8_t d[kDescriptorBufferBytes];
    if (!ReadDescriptor(usbfn::IoctlGetConfigDescriptor, d)) return 0;

    // Walk by length bytes alone: over the configuration, over the first interface, and for endpoint 6
    // over endpoint 2's descriptor. A walk that would leave the buffer is refused.
    size_t at = 0;
    const int steps = EPNumber == 2 ? 2 : 3;
    for (int i = 0; i < steps; ++i) {
        at += d[at];
        if (at >= kDescriptorBufferBytes) return 0;
    }
    if (at + 7 > kDescriptorBufferBytes) return 0;
    if (EPNumber == 6 && !InputPipeHandle.valid()) return 0;

    const uint8_t* e = d + at;
    DescriptorArray a(6);
    if (!a.ok()) return 0;
    a.byte(0, e[0]);
    a.byte(1, e[1]);
    a.byte(2, e[2]);
    a.byte(3, e[3]);
    a.word(4, e + 4);
    a.byte(5, e[6]);
    return a.storeIn(DescriptorBuffer) ? 1 : 0;
}

// ---- the frame buffer ----

int16_t CJBX4700CtrlCtrl::LoadFrameBuffer(Variant& VarPBuffer) {
    // Any array of one-byte elements, of any number of dimensions: only the element size decides, and its
    // elements are copied in the order they lie.
    SafeArray* array = VarPBuffer.deref().arrayOrNull();
    if (!array || SafeArrayGetElemsize(array) != 1) return 0;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return 0;
    const size_t count = std::min<size_t>(array->cElements, FrameBuffer.size());
    if (count != 0) std::memcpy(FrameBuffer.data(), data, count);  // an empty array has no data at all
    SafeArrayUnaccessData(array);
    return 1;
}

// ---- the configuration word (never sent to the board) ----

int16_t CJBX4700CtrlCtrl::GetConfiguration() { return static_cast<int16_t>(ConfigurationWord); }

int16_t CJBX4700CtrlCtrl::SetConfiguration(int16_t sConfig) {
    ConfigurationWord = static_cast<uint16_t>(sConfig);
    return GetConfiguration();
}

int16_t CJBX4700CtrlCtrl::EnableParallel(int16_t EnablePar) {
    uint16_t word = static_cast<uint16_t>(GetConfiguration());
    // Clearing masks with 0x00FE, which drops bits 8 to 15 along with bit 0.
    word = EnablePar != 0 ? static_cast<uint16_t>(word | 0x0001) : static_cast<uint16_t>(word & 0x00FE);
    return SetConfiguration(static_cast<int16_t>(word));
}

}  // namespace jbx
