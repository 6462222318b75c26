// Readable trace lines for the requests a simulated device received.
#include <cstdio>
#include <string>

#include "simboard/simboard.h"

namespace simboard {
namespace {

// Returns null for an unlisted opcode, and describe() then prints the number alone.
const char* opcodeName(uint8_t opcode) {
    switch (opcode) {
    case board::CmdGetHardwareRev: return "CmdGetHardwareRev";
    case board::CmdSetHardwareRev: return "CmdSetHardwareRev";
    case board::CmdLoadFrame: return "CmdLoadFrame";
    case board::CmdLoadResetFrame: return "CmdLoadResetFrame";
    case board::CmdEEPromSeek: return "CmdEEPromSeek";
    case board::CmdEEPromWriteByte: return "CmdEEPromWriteByte";
    case board::CmdSetEEPromAddress: return "CmdSetEEPromAddress";
    case board::CmdGetEEPromAddress: return "CmdGetEEPromAddress";
    case board::CmdLoadTestPattern: return "CmdLoadTestPattern";
    case board::CmdGetDeviceStatus: return "CmdGetDeviceStatus";
    case board::CmdGetEndPointStatus: return "CmdGetEndPointStatus";
    case board::CmdFloatMirrors: return "CmdFloatMirrors";
    case board::CmdLoadBlock: return "CmdLoadBlock";
    case board::CmdLoadAndResetBlock: return "CmdLoadAndResetBlock";
    case board::CmdResetBlock: return "CmdResetBlock";
    case board::CmdClearBlock: return "CmdClearBlock";
    case board::CmdClearAndResetBlock: return "CmdClearAndResetBlock";
    case board::CmdGetVendorStatus: return "CmdGetVendorStatus";
    case board::CmdGetFirmwareRev: return "CmdGetFirmwareRev";
    case board::CmdGetSpeedMode: return "CmdGetSpeedMode";
    case board::CmdEEPromReadByte: return "CmdEEPromReadByte";
    case board::RequestInternalLoad: return "RequestInternalLoad";
    case board::RequestExternalLoad: return "RequestExternalLoad";
    }
    return nullptr;
}

const char* descriptorName(uint8_t type) {
    switch (type) {
    case 1: return "device";
    case 2: return "configuration";
    case 3: return "string";
    case 6: return "device qualifier";
    case 7: return "other speed";
    }
    // Reads as a plain word in the line, where the raw value follows in brackets.
    return "type";
}

// The format may use up to four conversions, all for unsigned values; spare arguments are ignored.
// Text beyond 127 characters is cut off, so variable-length parts are appended by the callers.
std::string format(const char* fmt, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

// At most 16 bytes in hex; longer payloads end in "...".
std::string hexBytes(const std::vector<uint8_t>& data) {
    std::string out;
    // Each byte carries its own leading space, so the result can follow a word directly and is
    // empty for no data.
    const size_t shown = data.size() < 16 ? data.size() : 16;
    for (size_t i = 0; i < shown; ++i) out += format(" %02x", data[i]);
    if (data.size() > shown) out += " ...";
    return out;
}

}  // namespace

// Builds one line from the kind, its details, any payload and the status. An eight-byte read of
// the chip's device descriptor at index 0 starts "get descriptor device (0x0100) index 0 length 8
// reply 12 01 00 02 ff ff ff 40", followed by the arrow and the status.
std::string Request::describe() const {
    std::string line;
    switch (kind) {
    case Kind::Control: {
        const bool in = setup.bmRequestType & 0x80;
        // These two bits give the request type: 0x40 is vendor and 0 is standard. The top bit,
        // tested above, is the direction.
        const uint8_t type = setup.bmRequestType & 0x60;
        if (type == 0x40) {
            line = std::string("vendor ") + (in ? "in" : "out") + format(" 0x%02X", setup.bRequest);
            if (const char* name = opcodeName(setup.bRequest)) line += std::string(" ") + name;
            line += format(" value 0x%04X index %u length %u", setup.wValue, setup.wIndex, setup.wLength);
        } else if (type == 0 && setup.bRequest == board::kGetDescriptor && in) {
            // The high byte of wValue is the descriptor type, so 0x0100 gives 1, "device".
            line = std::string("get descriptor ") + descriptorName(setup.wValue >> 8) +
                   format(" (0x%04X) index %u length %u", setup.wValue, setup.wIndex, setup.wLength);
        } else {
            // Split in two because format takes at most four values and this line has five.
            line = format("control 0x%02X request 0x%02X value 0x%04X index %u", setup.bmRequestType,
                          setup.bRequest, setup.wValue, setup.wIndex) +
                   format(" length %u", setup.wLength);
        }
        // For an inbound request the kept bytes are what the device answered, otherwise what the
        // host sent. A request without any gets no such part.
        if (!data.empty()) line += std::string(in ? " reply" : " data") + hexBytes(data);
        break;
    }
    case Kind::BulkOut:
        // The size is the number of bytes kept, and it is printed in full even when the hex is
        // shortened.
        line = format("bulk out 0x%02X %u bytes", endpoint, static_cast<unsigned>(data.size())) + hexBytes(data);
        break;
    case Kind::ClearHalt: line = format("clear halt 0x%02X", endpoint); break;
    case Kind::Abort: line = format("abort 0x%02X", endpoint); break;
    case Kind::Reset: line = "reset"; break;
    }
    // The status ends every kind of line, so it must be set before the request is described.
    return line + " -> " + usbfn::usbStatusName(status);
}

}  // namespace simboard
