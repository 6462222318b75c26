// The plug-and-play and power managers as a function driver meets them: one driver is loaded, its
// AddDevice is called for each newly plugged device, and start, capability, power and removal requests
// are sent to the top of the device's stack, one at a time, each waited for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wdm/wdm.h"

namespace wdm {

struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
};

class PnpManager {
public:
    // Loads the driver: fills a fresh driver object with the defaults and calls its entry point.
    explicit PnpManager(DRIVER_INITIALIZE driverEntry,
                        std::u16string registryPath = u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Driver");
    // Removes the stacks still present and unloads the driver. Destroy it before the bus drivers whose
    // physical devices it was given.
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    NTSTATUS driverEntryStatus() const { return entryStatus_; }
    DRIVER_OBJECT* driver() { return &driver_; }

    // A device plugged in: AddDevice, then start; on success the capabilities are queried and the
    // device is powered up (D0). A failed start is followed by removal, as the system does. Returns the
    // status of AddDevice, or of the start when AddDevice succeeded.
    NTSTATUS deviceArrived(DEVICE_OBJECT* physicalDevice);

    // The single steps, for tests. Requests go to the top of the physical device's stack.
    NTSTATUS addDevice(DEVICE_OBJECT* physicalDevice);
    IoResult start(DEVICE_OBJECT* physicalDevice);
    IoResult queryCapabilities(DEVICE_OBJECT* physicalDevice, DEVICE_CAPABILITIES* capabilities);
    IoResult setPower(DEVICE_OBJECT* physicalDevice, DEVICE_POWER_STATE state);
    IoResult setSystemPower(DEVICE_OBJECT* physicalDevice, SYSTEM_POWER_STATE state);
    IoResult queryPower(DEVICE_OBJECT* physicalDevice, DEVICE_POWER_STATE state);
    // Removal: afterwards nothing of the driver may stay on the physical device.
    IoResult remove(DEVICE_OBJECT* physicalDevice);
    // Any request: `setup` fills the first stack location (and the request's buffers) before it is sent.
    IoResult send(DEVICE_OBJECT* physicalDevice, UCHAR major, UCHAR minor,
                  const std::function<void(IO_STACK_LOCATION&, IRP&)>& setup = {});

    // Calls the unload routine once the driver has no devices left. False while it still has some.
    bool unload();

private:
    DRIVER_OBJECT driver_;
    DRIVER_EXTENSION extension_;
    std::u16string registryPath_;
    NTSTATUS entryStatus_ = STATUS_SUCCESS;
    bool unloaded_ = false;
    std::vector<DEVICE_OBJECT*> physicalDevices_;  // every device AddDevice was called for
};

}  // namespace wdm
