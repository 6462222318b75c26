// The device information listings.
#include "core/listings.h"

#include <cstdio>

#include "core/device_control.h"
#include "core/status_log.h"

namespace program {

using automation::Variant;

namespace {

// Upper-case digits without leading zeros, so 0x0110 gives "110". A 16-bit value needs at most
// four digits and the terminator, which fits the buffer.
std::string hex(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", unsigned(value));
    return text;
}

// A label's position is the index of the descriptor element printed after it, here and in the two
// tables below. The callers of listDescriptor pass each table's length as a plain number, so
// adding or removing a label means changing that count too.
constexpr const char* kDeviceLabels[] = {"Length          ", "Descriptor Type ", "Bcd Usb         ",
    "Device Class    ", "Device Subclass ", "Device Protocol ", "Max Packet Size ", "ID Vendor       ",
    "ID Product      ", "BCD Device      ", "Manufacturer    ", "Product         ", "Serial Number   ",
    "Configurations  "};
constexpr const char* kConfigLabels[] = {"Length ", "Descriptor Type ", "Total Length ", "Number of Interfaces ",
    "Configuration Value ", "Configuration ", "Attributes ", "Max Power "};
constexpr const char* kEndPointLabels[] = {"Length ", "Descriptor Type ", "Endpoint Address ", "Attributes ",
    "MaxPacket Size ", "Interval "};

}  // namespace

// The top bit is the unreleased flag, the next seven bits the major number and the low byte the
// minor, both printed in decimal: 0x8104 gives "1.4 (Unreleased)" and 0x0110 gives "1.16".
std::string InterpretFirmRev(int16_t rev) {
    const auto word = static_cast<uint16_t>(rev);
    const bool unreleased = word & 0x8000;
    const unsigned major = (word >> 8) & 0x7F, minor = word & 0xFF;
    return std::to_string(major) + "." + std::to_string(minor) + (unreleased ? " (Unreleased)" : "");
}

// Same scheme in 32 bits: the flag in bit 31, 15 bits of major and 16 of minor, so 0x00010004
// gives "1.4". The flag is taken off before the zero test, so a word with nothing but the flag set
// also gives "----".
std::string InterpretRevision(int32_t lRev) {
    const auto value = static_cast<uint32_t>(lRev);
    const bool unreleased = value & 0x80000000u;
    const uint32_t rest = value & 0x7FFFFFFFu;
    if (rest == 0) return "----";
    return std::to_string(rest >> 16) + "." + std::to_string(rest & 0xFFFF) + (unreleased ? " (Unreleased)" : "");
}

// Hands the answer through unchanged, so a caller can wrap the control call itself and test the
// result in the next line.
template <class T>
std::optional<T> DeviceListings::logRefusal(std::optional<T> answer) {
    if (!answer) log_.AddStatus(control_.lastRefusal());
    return answer;
}

// A plain bool lands here because the template cannot deduce its T from one.
bool DeviceListings::logRefusal(bool accepted) {
    if (!accepted) log_.AddStatus(control_.lastRefusal());
    return accepted;
}

// Shared second half of the three descriptor listings. The caller has already emptied the log and
// made the call that fills the array; its answer arrives as `read`, where nothing means refused
// and zero means that no descriptor came back.
void DeviceListings::listDescriptor(std::optional<int16_t> read, Variant& array, const std::string& heading,
                                    const char* const* labels, int count) {
    if (!logRefusal(read)) return;
    if (*read == 0) {
        log_.AddStatus(std::string("Cannot retrieve descriptor"));
        return;
    }
    log_.AddStatus(heading);
    log_.AddStatus(std::string());
    for (int i = 0; i < count; ++i) {
        const auto value = descriptorElement(array, i);
        // An element without a value still gets its label, so the list keeps its full length and
        // order.
        log_.AddStatus(labels[i] + (value ? hex(*value) : std::string()));
    }
    // Cleared only after the loop has read the last element. A refusal returns here, which keeps
    // the reason as the last line instead of the note about hex.
    if (!logRefusal(control_.ClearVariant(array))) return;
    log_.AddStatus(std::string());
    log_.AddStatus(std::string("Descriptor values are in Hex"));
}

void DeviceListings::GetDeviceDesc() {
    log_.ClearStatus();
    Variant array;
    const auto read = control_.GetDeviceDescriptor(array);
    listDescriptor(read, array, "Device Descriptor", kDeviceLabels, 14);
}

void DeviceListings::GetConfigDesc() {
    log_.ClearStatus();
    Variant array;
    const auto read = control_.GetConfigDescriptor(array);
    listDescriptor(read, array, "Configuration Descriptor", kConfigLabels, 8);
}

void DeviceListings::GetEndPointDesc(int16_t endPoint) {
    log_.ClearStatus();
    Variant array;
    const auto read = control_.GetEndPointDescriptor(array, endPoint);
    // The endpoint number is written in decimal, unlike the values listed under it.
    const std::string heading = "Endpoint " + std::to_string(endPoint) + " Descriptor";
    listDescriptor(read, array, heading, kEndPointLabels, 6);
}

// Writes its findings to the log itself and returns an empty string in every case. The caller
// passes that string to AddStatus, after the lines written here. Kind 1 reads the bits as a
// device's, any other kind as an endpoint's.
std::string DeviceListings::InterpretUSBStatus(int16_t kind, int16_t status) {
    if (status == 0) {
        log_.AddStatus(std::string("Cannot retrieve status"));
        return {};
    }
    if (kind == 1) {
        log_.AddStatus(std::string(status & 1 ? "Device is self powered" : "Device is bus powered"));
        log_.AddStatus(std::string(status & 2 ? "Remote Wake Up is On" : "Remote Wake Up is Off"));
    } else {
        log_.AddStatus(std::string(status & 1 ? "Endpoint is stalled" : "Endpoint is not stalled"));
        // Bit 2 (empty) is tested before bit 3 (full), and the packet count in bits 4 to 6 is used
        // only when both are clear: 0x30 reports 3 packets.
        if (status & 4)
            log_.AddStatus(std::string("Endpoint FIFO is empty"));
        else if (status & 8)
            log_.AddStatus(std::string("Endpoint FIFO is full"));
        else
            log_.AddStatus("Number of packets in endpoint FIFO: " + std::to_string((status >> 4) & 7));
    }
    return {};
}

// Bit 1 tells of the EEProm and bit 2 of the busy state, so 6 reports a bootable EEProm and a busy
// device. Zero is taken as a failed read before either bit is tested.
std::string DeviceListings::InterpretVendorStatus(int16_t status) {
    if (status == 0) {
        log_.AddStatus(std::string("Cannot retrieve status"));
        return {};
    }
    log_.AddStatus(std::string(status & 2 ? "A bootable EEProm is present." : "No bootable EEProm is present."));
    log_.AddStatus(std::string(status & 4 ? "Device is busy." : "Device is idle."));
    return {};
}

void DeviceListings::GetDeviceStatus() {
    log_.ClearStatus();
    const auto status = logRefusal(control_.GetUSBStatus(1, 0));
    if (!status) return;
    // The kind must match the one given to GetUSBStatus above, since it decides how the bits are
    // read.
    log_.AddStatus(InterpretUSBStatus(1, *status));
}

void DeviceListings::GetEndPointStatus(int16_t endPoint) {
    log_.ClearStatus();
    const auto status = logRefusal(control_.GetUSBStatus(2, endPoint));
    if (!status) return;
    // The heading is left out for zero, where the only finding is that the status cannot be
    // retrieved.
    if (*status != 0) log_.AddStatus("Status of Endpoint " + std::to_string(endPoint));
    log_.AddStatus(InterpretUSBStatus(2, *status));
}

void DeviceListings::GetVendorStatus() {
    log_.ClearStatus();
    const auto status = logRefusal(control_.GetVendorStatus());
    if (!status) return;
    log_.AddStatus(InterpretVendorStatus(*status));
}

void DeviceListings::GetFirmwareRevision() {
    log_.ClearStatus();
    const auto rev = logRefusal(control_.GetFirmwareRev());
    if (!rev) return;
    // Zero stands for a failed read and is kept from the formatter, which would turn it into
    // "0.0".
    if (*rev != 0)
        log_.AddStatus("Firmware Revision " + InterpretFirmRev(*rev));
    else
        log_.AddStatus(std::string("Cannot retrieve revision"));
}

std::optional<bool> DeviceListings::CheckProductID() {
    Variant array;
    const auto read = control_.GetDeviceDescriptor(array);
    if (!read) return std::nullopt;
    // No descriptor counts as a board of another kind, not as a refusal.
    if (*read == 0) return false;
    const auto product = descriptorElement(array, 8);
    // Compared as text in the form hex() gives; a missing element makes the answer false.
    const bool answer = product && hex(*product) == "3311";
    // The answer is worked out while the array still holds the descriptor. If clearing is refused,
    // even a match is dropped.
    if (!control_.ClearVariant(array)) return std::nullopt;
    return answer;
}

}  // namespace program
