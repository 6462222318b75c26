/*
 * Plays the system's part for one driver: it runs the driver's entry routine, offers it physical
 * devices, and sends plug and play and power requests down their stacks. Each request goes through
 * send(), which addresses the top of the stack and blocks until completion, so callers see a plain
 * result. deviceArrived() chains adding, starting and powering up. Devices must leave their stacks
 * through remove() before unload() can succeed, and the destructor enforces that order.
 */
#include "wdm/pnp_manager.h"

#include <algorithm>

namespace wdm {

PnpManager::PnpManager(DRIVER_INITIALIZE driverEntry, std::u16string registryPath)
    : registryPath_(std::move(registryPath)) {
    // Driver object and extension point at each other before the entry routine runs, since it sets
    // AddDevice through the extension.
    extension_.DriverObject = &driver_;
    driver_.DriverExtension = &extension_;
    // Filled before the entry routine, so a major function the driver leaves alone is completed
    // with an error.
    std::fill(std::begin(driver_.MajorFunction), std::end(driver_.MajorFunction), InvalidDeviceRequest);
    UNICODE_STRING path;
    path.Buffer = registryPath_.data();
    // Lengths are in bytes without the terminator: 10 characters give 20. The buffer belongs to
    // registryPath_ and is not copied here.
    path.Length = static_cast<USHORT>(registryPath_.size() * sizeof(char16_t));
    path.MaximumLength = path.Length;
    // A failure is kept, not raised; addDevice() then refuses every device.
    entryStatus_ = driverEntry(&driver_, &path);
}

PnpManager::~PnpManager() {
    for (DEVICE_OBJECT* physical : physicalDevices_) {
        // A physical device that is its own top has nothing attached and needs no removal.
        if (IoGetAttachedDevice(physical) != physical) remove(physical);
    }
    if (!unload())
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "the driver still has devices after their removal",
                     reinterpret_cast<ULONG_PTR>(driver_.DeviceObject));
}

NTSTATUS PnpManager::addDevice(DEVICE_OBJECT* physicalDevice) {
    // Recorded once, and before the driver is asked, so the destructor also checks devices whose
    // AddDevice failed.
    if (std::find(physicalDevices_.begin(), physicalDevices_.end(), physicalDevice) == physicalDevices_.end())
        physicalDevices_.push_back(physicalDevice);
    if (!NT_SUCCESS(entryStatus_) || !extension_.AddDevice) return STATUS_NOT_SUPPORTED;
    return extension_.AddDevice(&driver_, physicalDevice);
}

// Adding must come before starting, as it lets the driver attach to the stack. The later
// capability and power results do not change what is returned.
NTSTATUS PnpManager::deviceArrived(DEVICE_OBJECT* physicalDevice) {
    NTSTATUS added = addDevice(physicalDevice);
    if (!NT_SUCCESS(added)) return added;
    IoResult started = start(physicalDevice);
    if (!NT_SUCCESS(started.status)) {
        // The driver has already been added, so a failed start must be undone by a removal.
        remove(physicalDevice);
        return started.status;
    }
    DEVICE_CAPABILITIES capabilities;
    queryCapabilities(physicalDevice, &capabilities);
    setPower(physicalDevice, PowerDeviceD0);
    return started.status;
}

IoResult PnpManager::send(DEVICE_OBJECT* physicalDevice, UCHAR major, UCHAR minor,
                          const std::function<void(IO_STACK_LOCATION&, IRP&)>& setup) {
    // The top device sets both the target and the number of locations, so each driver in the stack
    // gets its own.
    DEVICE_OBJECT* top = IoGetAttachedDevice(physicalDevice);
    IRP* irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) return {STATUS_INSUFFICIENT_RESOURCES, 0};
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    // Event and status block live in this frame, so the function must not return while the request
    // is outstanding.
    irp->UserEvent = &done;
    irp->UserIosb = &ioStatus;
    irp->FreeOnCompletion = TRUE;
    // Requests nobody handles come back with this status untouched.
    irp->IoStatus.Status = (major == IRP_MJ_PNP || major == IRP_MJ_POWER) ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    IO_STACK_LOCATION* first = IoGetNextIrpStackLocation(irp);
    first->MajorFunction = major;
    first->MinorFunction = minor;
    // Runs after the defaults are stored, so it can override them as well as fill in parameters.
    if (setup) setup(*first, *irp);

    NTSTATUS status = IoCallDriver(top, irp);
    // The request may be freed by now, so only the local event and status block are read from here
    // on.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    } else if (!KeReadStateEvent(&done)) {
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION,
                     "a driver returned a final status for a request it neither completed nor pended",
                     static_cast<ULONG_PTR>(status));
    }
    return {status, ioStatus.Information};
}

IoResult PnpManager::start(DEVICE_OBJECT* physicalDevice) {
    return send(physicalDevice, IRP_MJ_PNP, IRP_MN_START_DEVICE);
}

IoResult PnpManager::queryCapabilities(DEVICE_OBJECT* physicalDevice, DEVICE_CAPABILITIES* capabilities) {
    // The driver writes straight to the caller's structure, which can be a local because send()
    // waits.
    return send(physicalDevice, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, [capabilities](IO_STACK_LOCATION& s, IRP&) {
        s.Parameters.DeviceCapabilities.Capabilities = capabilities;
    });
}

IoResult PnpManager::setPower(DEVICE_OBJECT* physicalDevice, DEVICE_POWER_STATE state) {
    return send(physicalDevice, IRP_MJ_POWER, IRP_MN_SET_POWER, [state](IO_STACK_LOCATION& s, IRP&) {
        // Device and system power share one minor code; Type tells the driver which member of
        // State to read.
        s.Parameters.Power.Type = DevicePowerState;
        s.Parameters.Power.State.DeviceState = state;
    });
}

IoResult PnpManager::setSystemPower(DEVICE_OBJECT* physicalDevice, SYSTEM_POWER_STATE state) {
    return send(physicalDevice, IRP_MJ_POWER, IRP_MN_SET_POWER, [state](IO_STACK_LOCATION& s, IRP&) {
        s.Parameters.Power.Type = SystemPowerState;
        s.Parameters.Power.State.SystemState = state;
    });
}

IoResult PnpManager::queryPower(DEVICE_OBJECT* physicalDevice, DEVICE_POWER_STATE state) {
    return send(physicalDevice, IRP_MJ_POWER, IRP_MN_QUERY_POWER, [state](IO_STACK_LOCATION& s, IRP&) {
        s.Parameters.Power.Type = DevicePowerState;
        s.Parameters.Power.State.DeviceState = state;
    });
}

// Success is judged by the stack and not by the status: if anything is still attached, whatever
// the driver returned, the run stops.
IoResult PnpManager::remove(DEVICE_OBJECT* physicalDevice) {
    IoResult result = send(physicalDevice, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    if (IoGetAttachedDevice(physicalDevice) != physicalDevice)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "a device stayed on its stack after removal",
                     reinterpret_cast<ULONG_PTR>(physicalDevice->AttachedDevice));
    return result;
}

bool PnpManager::unload() {
    // A repeated call succeeds without running DriverUnload again, so an explicit unload before
    // destruction is harmless.
    if (unloaded_) return true;
    // Nothing has changed at this point, so the caller can remove the remaining devices and try
    // again.
    if (driver_.DeviceObject) return false;
    if (NT_SUCCESS(entryStatus_) && driver_.DriverUnload) driver_.DriverUnload(&driver_);
    unloaded_ = true;
    return true;
}

}  // namespace wdm
