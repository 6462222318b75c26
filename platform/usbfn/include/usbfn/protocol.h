// The board's protocol in one place: command opcodes, how the function driver carries command packets
// and frame data as USB requests, the board's identities and endpoints, and the micro-controller's
// loader requests. The device control, the function driver, the simulated board and the loader all
// include this header.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace board {

// ---- identities ----
constexpr uint16_t kProductId = 0x3311;           // a programmed board
constexpr uint16_t kDefaultVendorId = 0x4A42;     // setting JBX_USB_VENDOR_ID
constexpr uint16_t kDefaultLoaderVendorId = 0x4A42;   // unprogrammed board: setting JBX_LOADER_VENDOR_ID
constexpr uint16_t kDefaultLoaderProductId = 0x3300;  // setting JBX_LOADER_PRODUCT_ID

// A 16-bit id as lsusb and udev write it: one to four hexadecimal digits, with or without 0x ("4a42",
// "0x4A42"); nothing for anything else.
inline std::optional<uint16_t> parseId(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    if (text.empty() || text.size() > 4) return std::nullopt;
    uint16_t v = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        v = static_cast<uint16_t>(v << 4 | digit);
    }
    return v;
}

// The four id settings, each with its default; the getters below and the transport chooser's check
// of malformed values read this one table.
struct IdSetting {
    const char* name;
    uint16_t fallback;
};
inline constexpr IdSetting kIdSettings[] = {{"JBX_USB_VENDOR_ID", kDefaultVendorId},
                                            {"JBX_USB_PRODUCT_ID", kProductId},
                                            {"JBX_LOADER_VENDOR_ID", kDefaultLoaderVendorId},
                                            {"JBX_LOADER_PRODUCT_ID", kDefaultLoaderProductId}};

// Reads a 16-bit id setting; its fallback when unset or malformed (the transport chooser says so).
inline uint16_t idSetting(const IdSetting& setting) {
    const char* text = std::getenv(setting.name);
    if (!text || !*text) return setting.fallback;
    return parseId(text).value_or(setting.fallback);
}
inline uint16_t vendorId() { return idSetting(kIdSettings[0]); }
inline uint16_t productId() { return idSetting(kIdSettings[1]); }
inline uint16_t loaderVendorId() { return idSetting(kIdSettings[2]); }
inline uint16_t loaderProductId() { return idSetting(kIdSettings[3]); }

// ---- endpoints and pipes ----
constexpr uint8_t kDataOutEndpoint = 0x02;  // PIPE00, pipe index 0: frame data
constexpr uint8_t kInEndpoint = 0x86;       // PIPE01, pipe index 1: opened, never read
constexpr uint8_t kInterfaceNumber = 0;

// ---- frame ----
constexpr int kFrameBytes = 98304;  // 768 rows x 128 bytes
constexpr int kBlockBytes = 6144;   // 48 rows
constexpr int kBlocks = 16;
constexpr int kMaxWriteChunk = 49152;  // the driver's largest single pipe write

// ---- command opcodes (byte 0 of a command packet) ----
enum Opcode : uint8_t {
    CmdGetHardwareRev = 0xE0,
    CmdSetHardwareRev = 0xE1,
    CmdLoadFrame = 0xE4,
    CmdLoadResetFrame = 0xE5,
    CmdEEPromSeek = 0xE9,
    CmdEEPromWriteByte = 0xEA,
    CmdSetEEPromAddress = 0xEB,
    CmdGetEEPromAddress = 0xEC,
    CmdLoadTestPattern = 0xED,
    CmdGetDeviceStatus = 0xEE,
    CmdGetEndPointStatus = 0xEF,
    CmdFloatMirrors = 0xF2,
    CmdLoadBlock = 0xF3,
    CmdLoadAndResetBlock = 0xF4,
    CmdResetBlock = 0xF5,
    CmdClearBlock = 0xF6,
    CmdClearAndResetBlock = 0xF7,
    CmdGetVendorStatus = 0xFA,
    CmdGetFirmwareRev = 0x82,
    CmdGetSpeedMode = 0x86,
    CmdEEPromReadByte = 0x92,
};

// ---- how a command packet travels ----
// A packet {opcode, arg1, arg2} of length n (2 or 3) goes as one vendor control transfer to the device:
//   write (IoctlVendorWrite): bmRequestType 0x40, bRequest = opcode, wValue = arg1 | arg2 << 8,
//                             wIndex = n, no data stage; the driver reports n bytes returned.
//   read  (IoctlVendorRead):  bmRequestType 0xC0, bRequest = opcode, wValue = arg1 | arg2 << 8,
//                             wIndex = n, wLength = n; the board's n reply bytes replace the packet.
// For n = 2, arg2 is sent as 0.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

inline uint16_t packetValue(const uint8_t* packet, uint32_t length) {
    return static_cast<uint16_t>(packet[1] | (length >= 3 ? packet[2] << 8 : 0));
}

// ---- standard requests the driver uses ----
constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kStandardOutEndpoint = 0x02;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kSetConfiguration = 0x09;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint16_t kEndpointHalt = 0;
constexpr uint8_t kDescDevice = 1;
constexpr uint8_t kDescConfiguration = 2;
constexpr uint8_t kDescOtherSpeed = 7;
constexpr uint16_t kDescriptorBufferBytes = 256;

// ---- the micro-controller's loader requests ----
constexpr uint8_t RequestInternalLoad = 0xA0;  // answered by the chip itself, also with its CPU held in reset
constexpr uint8_t RequestExternalLoad = 0xA3;  // answered only by a running helper image
constexpr uint16_t InternalMemoryTop = 0x1B3F;
constexpr uint16_t CpuResetRegisterLow = 0x7F92;
constexpr uint16_t CpuResetRegisterHigh = 0xE600;

}  // namespace board
