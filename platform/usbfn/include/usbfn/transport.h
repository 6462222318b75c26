// The transport seam: what the function driver (and the loader's bus driver) need of a USB device.
// The simulated board implements it, and so does the libusb transport for real boards.
//
// Threading and lifetime:
// - enumerate(), open() and every call of a UsbDevice may come from any thread; each call is
//   synchronous. One UsbDevice is used by one thread at a time (the function driver serialises the
//   handles it shares).
// - A UsbDevice is owned by whoever opened it and may outlive the transport that made it.
// - When a board leaves the bus, a device opened on it stays valid to hold and to destroy: attached()
//   turns false and every transfer fails with NoDevice, also after the board comes back (it comes back
//   as a new device, to be opened anew).
// - Arrival and removal events come on a thread of the transport's (libusb's event handling, or the
//   thread that plugged a simulated board), with no lock of the transport held. A handler returns
//   quickly and neither transfers nor destroys its own subscription; looking at the bus (enumerate)
//   is allowed. Once a subscription's destructor has returned, its handler is not running and is
//   never called again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// A device arriving on the bus or leaving it.
struct UsbEvent {
    enum class Kind { Arrived, Left };
    Kind kind = Kind::Arrived;
    UsbDeviceInfo device;
};
using UsbEventHandler = std::function<void(const UsbEvent&)>;

// Events flow while the subscription lives.
class UsbSubscription {
public:
    virtual ~UsbSubscription() = default;
};

// A handler that can be switched off for good: call() runs it unless it is off, and off() waits for a
// call under way to end. Transports keep their subscribers' handlers in one each.
class GuardedHandler {
public:
    explicit GuardedHandler(UsbEventHandler handler) : handler_(std::move(handler)) {}
    void call(const UsbEvent& event) {
        std::lock_guard lock(mutex_);
        if (handler_) handler_(event);
    }
    void off() {
        std::lock_guard lock(mutex_);
        handler_ = nullptr;
    }

private:
    std::mutex mutex_;
    UsbEventHandler handler_;
};

class UsbTransport {
public:
    virtual ~UsbTransport() = default;
    // What it reaches, for messages: "the simulated bus", "USB (libusb)".
    virtual std::string name() const { return "a USB transport"; }
    // Present devices in a stable order (the same device keeps its place from call to call).
    virtual std::vector<UsbDeviceInfo> enumerate() = 0;
    // Opens the device and claims the board's interface for its pipes.
    virtual UsbStatus open(const std::string& location, std::unique_ptr<UsbDevice>* device) = 0;
    // Opens the device for requests on the default control pipe only, claiming no interface, so that
    // another program or driver holding an interface does not stand in the way.
    virtual UsbStatus openControlPipe(const std::string& location, std::unique_ptr<UsbDevice>* device) {
        return open(location, device);
    }
    // Tells `handler` of every device arriving and leaving until the subscription is destroyed (see
    // the rules above); nullptr when this transport cannot tell, and its users look by enumerating.
    virtual std::unique_ptr<UsbSubscription> subscribe(UsbEventHandler /*handler*/) { return nullptr; }
};

// The transport the function driver speaks through: the one installed, else the one the host's
// chooser gives (see usbchoice), else a bus with nothing on it. The first answer is kept until the
// next setTransport().
std::shared_ptr<UsbTransport> currentTransport();
// Installs a transport (tests install their own); nullptr asks the chooser again on next use.
void setTransport(std::shared_ptr<UsbTransport> transport);
// A bus with nothing on it.
std::shared_ptr<UsbTransport> emptyTransport();
// The host's chooser, asked when no transport is installed (usbchoice registers its own, and takes it
// back when its library is unloaded, together with the transport it gave).
using TransportChooser = std::shared_ptr<UsbTransport> (*)();
void setTransportChooser(TransportChooser chooser);

}  // namespace usbfn
