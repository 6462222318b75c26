// The transport seam: what the function driver (and the loader's bus driver) need of a USB device.
// The simulated board implements it, and so does the libusb transport for real boards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace usbfn {

// Failures a transport reports; the function driver maps them onto system error codes.
enum class UsbStatus {
    Ok = 0,
    NoDevice,      // the device has left the bus
    Stall,         // the endpoint or control request was stalled
    Timeout,
    Access,        // present but not accessible (permissions)
    Busy,
    NotFound,      // no such device or endpoint
    Overflow,
    InvalidParam,
    NotSupported,
    IoError,
};

inline const char* usbStatusName(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok: return "OK";
    case UsbStatus::NoDevice: return "NO_DEVICE";
    case UsbStatus::Stall: return "STALL";
    case UsbStatus::Timeout: return "TIMEOUT";
    case UsbStatus::Access: return "ACCESS";
    case UsbStatus::Busy: return "BUSY";
    case UsbStatus::NotFound: return "NOT_FOUND";
    case UsbStatus::Overflow: return "OVERFLOW";
    case UsbStatus::InvalidParam: return "INVALID_PARAM";
    case UsbStatus::NotSupported: return "NOT_SUPPORTED";
    case UsbStatus::IoError: return "IO";
    }
    return "?";
}

struct SetupPacket {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};

// One present device as enumeration sees it.
struct UsbDeviceInfo {
    std::string location;  // stable and unique while present: bus and port path, or a simulated slot
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// The version words the function driver reports for itself (major, minor, unreleased flag).
struct DriverVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t unreleased = 0;
};

// An opened device. Every call is synchronous.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // Control transfer on endpoint 0. For an IN request `data` receives up to setup.wLength bytes;
    // for OUT it supplies them. `transferred` is the data stage's byte count.
    virtual UsbStatus controlTransfer(const SetupPacket& setup, uint8_t* data, size_t* transferred) = 0;
    virtual UsbStatus bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) = 0;
    virtual UsbStatus clearHalt(uint8_t endpoint) = 0;
    // Cancels whatever is pending on the endpoint (with synchronous I/O, nothing usually is).
    virtual UsbStatus abortEndpoint(uint8_t endpoint) = 0;
    virtual UsbStatus resetDevice() = 0;
    virtual bool attached() = 0;
    // A transport may speak for the function driver's version; nullopt lets the driver answer.
    virtual std::optional<DriverVersion> driverVersion() { return std::nullopt; }
};

class UsbTransport {
public:
    virtual ~UsbTransport() = default;
    // Present devices in a stable order (the same device keeps its place from call to call).
    virtual std::vector<UsbDeviceInfo> enumerate() = 0;
    virtual UsbStatus open(const std::string& location, std::unique_ptr<UsbDevice>* device) = 0;
};

// The transport in use. Chosen on first use from the setting JBX_USB_TRANSPORT: "sim" for the
// simulated board(s); "usb" or no setting for real USB. Tests may install their own.
std::shared_ptr<UsbTransport> currentTransport();
void setTransport(std::shared_ptr<UsbTransport> transport);  // nullptr goes back to the setting

}  // namespace usbfn
