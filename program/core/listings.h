// The device information listings: the board's descriptors, USB and vendor status and firmware revision
// written as readable lines into the status log (each listing empties the log first), the two revision
// formatters, and the product check that attaching uses. A call that the control refuses ends a listing
// with the control's reason as its last line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "automation/variant.h"

namespace program {

class DeviceControl;
class StatusLog;

// "1.4", "1.4 (Unreleased)" for a FirmwareRevisionWord.
std::string InterpretFirmRev(int16_t rev);
// "1.4", "----" for a PackedRevision.
std::string InterpretRevision(int32_t lRev);

class DeviceListings {
public:
    DeviceListings(DeviceControl& control, StatusLog& log) : control_(control), log_(log) {}

    void GetDeviceDesc();
    void GetConfigDesc();
    void GetEndPointDesc(int16_t endPoint);
    void GetDeviceStatus();
    void GetEndPointStatus(int16_t endPoint);
    void GetVendorStatus();
    void GetFirmwareRevision();
    // True when the open board's device descriptor carries the product id 0x3311; nothing when the
    // control refused a call (its reason stays with the control, nothing is logged).
    std::optional<bool> CheckProductID();

private:
    // The answer; for a refused call nothing, with the control's reason added to the log.
    template <class T>
    std::optional<T> logRefusal(std::optional<T> answer);
    bool logRefusal(bool accepted);
    void listDescriptor(std::optional<int16_t> read, automation::Variant& array, const std::string& heading,
                        const char* const* labels, int count);
    std::string InterpretUSBStatus(int16_t kind, int16_t status);
    std::string InterpretVendorStatus(int16_t status);
    DeviceControl& control_;
    StatusLog& log_;
};

}  // namespace program
