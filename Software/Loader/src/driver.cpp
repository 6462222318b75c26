// The driver's frame: entry point, device object, plug-and-play and power dispatch, the count that
// guards removal, and the routines that forward and complete requests.
#include <atomic>

#include "loader/Jbx4700Ldr.h"

namespace loader {

using namespace wdm;

namespace {

LoaderDeviceExtension* extensionOf(DEVICE_OBJECT* device) {
    return static_cast<LoaderDeviceExtension*>(device->DeviceExtension);
}

// Removing is written by the removal and read by whatever request arrives meanwhile.
bool removing(LoaderDeviceExtension* extension) { return std::atomic_ref<BOOLEAN>(extension->Removing).load() != 0; }

}  // namespace

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL,
                        IRP_MJ_SYSTEM_CONTROL})
        driver->MajorFunction[major] = PassDownIrp;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverUnload = LoaderUnload;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

void LoaderUnload(DRIVER_OBJECT*) {}

NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice) {
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(LoaderDeviceExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                     &device);
    if (!NT_SUCCESS(status)) return status;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    device->Flags |= DO_DIRECT_IO;

    LoaderDeviceExtension* extension = extensionOf(device);
    extension->PhysicalDevice = physicalDevice;
    extension->LowerDevice = IoAttachDeviceToDeviceStack(device, physicalDevice);
    // A stack that takes no new device: a device object with nothing below it could pass nothing on.
    if (!extension->LowerDevice) {
        IoDeleteDevice(device);
        return STATUS_NO_SUCH_DEVICE;
    }
    extension->OutstandingRequests = 1;
    KeInitializeEvent(&extension->RemoveEvent, NotificationEvent, FALSE);
    return status;
}

BOOLEAN AcquireRemoveLock(DEVICE_OBJECT* device) {
    LoaderDeviceExtension* extension = extensionOf(device);
    InterlockedIncrement(&extension->OutstandingRequests);
    if (!removing(extension)) return TRUE;
    if (InterlockedDecrement(&extension->OutstandingRequests) == 0)
        KeSetEvent(&extension->RemoveEvent, IO_NO_INCREMENT, FALSE);
    return FALSE;
}

void ReleaseRemoveLock(DEVICE_OBJECT* device) {
    LoaderDeviceExtension* extension = extensionOf(device);
    if (InterlockedDecrement(&extension->OutstandingRequests) == 0)
        KeSetEvent(&extension->RemoveEvent, IO_NO_INCREMENT, FALSE);
}

NTSTATUS DispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
    if (!AcquireRemoveLock(device)) return CompleteIrp(irp, STATUS_DELETE_PENDING, 0);

    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status;
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
        status = HandleStartDevice(device, irp);
        ReleaseRemoveLock(device);
        break;
    case IRP_MN_REMOVE_DEVICE:
        status = HandleRemoveDevice(device, irp);  // drops the count itself; the device is gone after it
        break;
    case IRP_MN_QUERY_CAPABILITIES: {
        DEVICE_CAPABILITIES* capabilities = stack->Parameters.DeviceCapabilities.Capabilities;
        if (capabilities->Version >= 1) {
            status = ForwardIrpSynchronously(device, irp);
            // The board leaves the bus on its own once its firmware runs: no removal warning to give.
            if (NT_SUCCESS(status)) capabilities->SurpriseRemovalOK = 1;
            CompleteIrp(irp, status, irp->IoStatus.Information);
        } else {
            status = PassDownIrp(device, irp);
        }
        ReleaseRemoveLock(device);
        break;
    }
    default:
        status = PassDownIrp(device, irp);
        ReleaseRemoveLock(device);
        break;
    }
    return status;
}

// Power requests are counted like plug-and-play requests and passed down unchanged, with the power
// manager's own forwarding calls; the next power request may come as soon as this one is on its way.
NTSTATUS DispatchPower(DEVICE_OBJECT* device, IRP* irp) {
    if (!AcquireRemoveLock(device)) {
        PoStartNextPowerIrp(irp);
        return CompleteIrp(irp, STATUS_DELETE_PENDING, 0);
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = PoCallDriver(extensionOf(device)->LowerDevice, irp);
    ReleaseRemoveLock(device);
    return status;
}

NTSTATUS HandleStartDevice(DEVICE_OBJECT* device, IRP* irp) {
    // The bus driver starts the device first.
    NTSTATUS status = ForwardIrpSynchronously(device, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status, irp->IoStatus.Information);
    return CompleteIrp(irp, DownloadFirmware(device), 0);
}

NTSTATUS HandleRemoveDevice(DEVICE_OBJECT* device, IRP* irp) {
    LoaderDeviceExtension* extension = extensionOf(device);
    // Set before the releases, so that a request slipping in now is turned away and never counted late.
    std::atomic_ref<BOOLEAN>(extension->Removing).store(TRUE);
    ReleaseRemoveLock(device);  // this request
    ReleaseRemoveLock(device);  // the device's own count
    KeWaitForSingleObject(&extension->RemoveEvent, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status = PassDownIrp(device, irp);
    DetachAndDeleteDevice(device);
    return status;
}

NTSTATUS ForwardIrpSynchronously(DEVICE_OBJECT* device, IRP* irp) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, ForwardCompletion, &event, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(extensionOf(device)->LowerDevice, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

NTSTATUS ForwardCompletion(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), IO_NO_INCREMENT, FALSE);
    // The request stays with the routine that waits for it, which completes it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS PassDownIrp(DEVICE_OBJECT* device, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extensionOf(device)->LowerDevice, irp);
}

NTSTATUS CompleteIrp(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS DetachAndDeleteDevice(DEVICE_OBJECT* device) {
    IoDetachDevice(extensionOf(device)->LowerDevice);
    IoDeleteDevice(device);
    return 0;
}

}  // namespace loader
