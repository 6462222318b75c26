// The transport for real boards on Linux, over libusb.
//
// Devices are named by where they are plugged in: "bus-port.port..." as the kernel names them in sysfs
// ("1-4", "2-1.3"), root hubs "usbN". A name stays the same for as long as the device stays in its port,
// and enumeration lists devices sorted by bus number and port path, so board n is the same board from
// call to call. Every transfer is synchronous and bounded by a time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "usbfn/transport.h"

namespace usbhost {

struct LibusbOptions {
    // Longest wait for one transfer. A whole frame chunk of 49,152 bytes needs about 1 ms on the wire;
    // the margin covers busy hubs and a board that is slow to drain its FIFO.
    std::chrono::milliseconds timeout{5000};
};

// The process's libusb transport (made on first use); nullptr when libusb cannot be initialised (the
// reason is printed once on standard error).
std::shared_ptr<usbfn::UsbTransport> libusbTransport();

// A transport with its own libusb context; nullptr when libusb cannot be initialised. Devices opened
// through it keep the context alive after the transport itself is gone.
std::shared_ptr<usbfn::UsbTransport> makeLibusbTransport(const LibusbOptions& options = {});

// The location of a device on `bus` behind the given chain of hub ports ("1-4", "2-1.3"; "usb1" for a
// root hub, which has no ports).
std::string usbLocation(uint8_t bus, std::span<const uint8_t> ports);

// How a libusb error code (LIBUSB_ERROR_...) reads at the transport seam.
usbfn::UsbStatus statusFromLibusb(int libusbError);

}  // namespace usbhost
