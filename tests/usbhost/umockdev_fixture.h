// Real libusb against emulated USB devices, on a machine without kernel USB support and without root.
//
// umockdev's preload library redirects /sys and /dev into a test bed; each emulated device has a sysfs
// entry and a device node there, and the usbdevfs requests libusb sends to that node are answered here
// by a simulated device model (simboard::SimBoard, the unprogrammed micro-controller, or any other
// simboard::SimDevice), so the same board model serves the simulated and the libusb transport.
//
// Use: link jbx_umockdev_main (it provides main(): re-executes the test program under umockdev's
// preload library and makes the test bed before any test runs), or call runUnderUmockdev() first thing
// in a main() of your own. Then plug models into EmulatedBus::instance() and drive them through
// usbhost::makeLibusbTransport() or usbhost::libusbTransport(). A child process started from the test
// (a command under test) inherits the preload library and the test bed, and is served by the models here.
//
// Limits of umockdev 0.17 worth knowing: every ioctl is a round trip to umockdev's worker thread (about
// 0.25 ms), so time a transfer on the simulated transport, not here; and its preload library keeps one
// slot of a table of 50 for every open of an emulated node that fails, so one process can refuse about
// 25 opens (CTest runs every test in a process of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simboard/simboard.h"

namespace usbtest {

// Returns at once when umockdev's preload library is loaded; otherwise re-executes the program with it
// (and with the sanitizer runtime ahead of it, which AddressSanitizer requires). Never returns on failure.
void runUnderUmockdev(int argc, char** argv);

struct PlugOptions {
    // Speed in Mbit/s as sysfs reports it; 0: 480 (high speed), or 12 for a SimBoard set to full speed.
    int speedMbps = 0;
};

class EmulatedBus {
public:
    // One test bed for the process: libusb's hot-plug monitor stays bound to the test bed it met first.
    static EmulatedBus& instance();

    // Plugs a device into the port `location` ("1-3", "2-1.4"; hubs on the way appear as needed) or,
    // with an empty location, into the lowest free port of bus 1; returns the location ("" when the
    // port is taken or malformed). Like the kernel when a device arrives, reads the device's
    // descriptors through its control requests (a model that stalls the configuration descriptor gets
    // a default one: one vendor interface, no endpoints); the request log of a SimBoard or
    // Microcontroller is cleared afterwards, so it starts as on the simulated transport. The device
    // gets the next free address on its bus.
    std::string plug(std::shared_ptr<simboard::SimDevice> device, std::string location = {},
                     PlugOptions options = {});
    // The device leaves the bus: its sysfs entry and node go, a "remove" event is sent, and requests on
    // handles still open on it fail with ENODEV (transfers still pending end with ESHUTDOWN).
    void unplug(const std::string& location);
    // The device in the port leaves the bus and `device` arrives there, with a new address.
    void replace(const std::string& location, std::shared_ptr<simboard::SimDevice> device,
                 PlugOptions options = {});
    // Unplugs every device, stops mirroring the simulated bus and clears all faults.
    void clear();

    // Mirrors simboard::SimBus::instance(): each device plugged into a slot of the simulated bus is
    // plugged here too (in the lowest free port of bus 1), and leaves or is replaced here when it
    // leaves or is replaced there. A model that re-enumerates itself through the simulated bus (the
    // micro-controller once its firmware runs) thus re-appears on the emulated bus. Hears the
    // simulated bus through a subscription. Returns when what is on the simulated bus now is mirrored.
    void mirrorSimBus();
    // The emulated location of a simulated slot while mirrored ("" when not).
    std::string mirroredLocation(const std::string& simLocation) const;

    std::shared_ptr<simboard::SimDevice> device(const std::string& location) const;
    std::string deviceNode(const std::string& location) const;  // "/dev/bus/usb/001/005"
    std::vector<std::string> locations() const;                  // devices plugged (hubs excluded)

    // ---- faults of the wire ----
    // Transfers to this endpoint (0 for control) are taken but never answered, until libusb gives up
    // on them (its time-out) and cancels them.
    void holdTransfers(const std::string& location, uint8_t endpoint, bool hold = true);
    // The device node has no permissions for anyone, as without the udev rule. Root still opens it;
    // see WithoutRootFileAccess.
    void denyAccess(const std::string& location, bool deny = true);

    // Every usbdevfs request the device node received, by name ("SUBMITURB control 40 f3", "CLEAR_HALT 2").
    std::vector<std::string> ioctls(const std::string& location) const;

    EmulatedBus(const EmulatedBus&) = delete;
    EmulatedBus& operator=(const EmulatedBus&) = delete;

    struct Device;  // one emulated device (its node, its usbdevfs state, its model)

private:
    EmulatedBus();
    ~EmulatedBus();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// While alive, the calling thread lacks the capabilities that let root open any file, so opening a
// device node without permissions fails with EACCES as it does for an ordinary user. Nothing changes
// for a thread that does not have them.
class WithoutRootFileAccess {
public:
    WithoutRootFileAccess();
    ~WithoutRootFileAccess();
    WithoutRootFileAccess(const WithoutRootFileAccess&) = delete;
    WithoutRootFileAccess& operator=(const WithoutRootFileAccess&) = delete;

private:
    bool dropped_ = false;
    uint32_t saved_[2] = {0, 0};
};

}  // namespace usbtest
