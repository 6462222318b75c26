// Writing and verifying the firmware image in the board's EEPROM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/types.h"

namespace jbx {

class CommandLink;

// The image's length travels as a 16-bit signed count, and its version word sits at bytes 5 and 6.
constexpr int kMaxFirmwareBytes = 32767;
constexpr int kMinFirmwareBytes = 7;

// "%d.%d", or "%d.%d (Unreleased)" when bit 7 of the high byte marks an unreleased build.
std::string FirmwareVersionText(uint8_t high, uint8_t low);

class FirmwareMembers {
public:
    explicit FirmwareMembers(CommandLink& control) : control_(control) {}

    // 1 written and verified, 0 failed, 2 the running firmware was left in place.
    int16_t DownloadCode(const automation::Bstr& FileName);
    // 1 the EEPROM equals the file, 0 otherwise.
    int16_t VerifyFirmware(const automation::Bstr& FileName);

    // The image's length (0 on any failure and for an empty file) and the image in `image`.
    int16_t ReadFirmwareFile(const automation::Bstr& FileName, std::vector<uint8_t>& image);
    // 1 go ahead, 0 leave the running firmware.
    int16_t ConfirmFirmwareVersion(uint16_t fileRevision);
    // 1 written, 0 failed.
    int16_t WriteEEProm(int16_t start, const uint8_t* image, int16_t length);

private:
    CommandLink& control_;
};

}  // namespace jbx
