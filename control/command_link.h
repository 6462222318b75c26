// The command packet, and the narrow link through which the control's components (the firmware
// members) reach the board and the user instead of the whole control object.
#pragma once

#include <cstdint>
#include <string>

namespace jbx {

// The 3-byte command packet: opcode, argument 1, argument 2. A read leaves the board's reply in it.
struct VendorCommandPacket {
    uint8_t bytes[3] = {};
    // The one way a packet is filled before it goes out.
    void fill(uint8_t opcode, uint8_t arg1 = 0, uint8_t arg2 = 0) {
        bytes[0] = opcode;
        bytes[1] = arg1;
        bytes[2] = arg2;
    }
};

class CommandLink {
public:
    // Fills the control's packet and writes its first `length` bytes (3, or 2: opcode and argument 1).
    // 0 when that failed; the link has shown its message.
    virtual int16_t SendCommand(uint8_t opcode, uint8_t arg1 = 0, uint8_t arg2 = 0, uint32_t length = 3) = 0;
    // Fills the packet, reads `length` bytes of reply into it and gives it; null when that failed (the
    // link has shown its message). The reply stays valid until the next command.
    virtual const VendorCommandPacket* QueryCommand(uint8_t opcode, uint8_t arg1 = 0, uint8_t arg2 = 0,
                                                    uint32_t length = 3) = 0;
    // The message gate: nothing is shown, and 0 comes back, while the control's messages are off.
    virtual int ShowMessage(const std::string& text, uint32_t style, unsigned helpContext = 0) = 0;
    // The configuration word (kept by the control, never sent to the board).
    virtual int16_t SetConfiguration(int16_t sConfig) = 0;

protected:
    ~CommandLink() = default;
};

}  // namespace jbx
