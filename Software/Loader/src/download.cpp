// The firmware download: every write is one vendor request on the default control pipe, carried by a
// request block that one pool block holds for the length of a routine.
#include <cstring>

#include "loader/Jbx4700Ldr.h"
#include "usbfn/protocol.h"

namespace loader {

using namespace wdm;

namespace {

LoaderDeviceExtension* extensionOf(DEVICE_OBJECT* device) {
    return static_cast<LoaderDeviceExtension*>(device->DeviceExtension);
}

using VendorRequest = URB_CONTROL_VENDOR_OR_CLASS_REQUEST;

// One host-to-device vendor request: value = the target address, index 0, data = the bytes.
NTSTATUS WriteMemory(DEVICE_OBJECT* device, URB* urb, UCHAR request, uint16_t address, const uint8_t* data,
                     ULONG length) {
    std::memset(urb, 0, sizeof(VendorRequest));
    // The bus driver only reads the buffer of a host-to-device transfer.
    UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(VendorRequest), USBD_TRANSFER_DIRECTION_OUT, 0,
                          request, address, 0, const_cast<uint8_t*>(data), nullptr, length, nullptr);
    return SubmitUrb(device, urb);
}

}  // namespace

NTSTATUS SubmitUrb(DEVICE_OBJECT* device, URB* urb) {
    DEVICE_OBJECT* lower = extensionOf(device)->LowerDevice;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus;
    IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, lower, nullptr, 0, nullptr, 0, TRUE,
                                             &event, &ioStatus);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(lower, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    // The block's own status field is not read: the request's status says it all.
    return status;
}

NTSTATUS SetCpuReset(DEVICE_OBJECT* device, UCHAR value) {
    PoolBlock block(NonPagedPool, sizeof(VendorRequest), UrbPoolTag);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    // Both CPU control addresses, one per chip generation; the chip ignores the one it does not have.
    WriteMemory(device, block.as<URB>(), board::RequestInternalLoad, board::CpuResetRegisterLow, &value, 1);
    return WriteMemory(device, block.as<URB>(), board::RequestInternalLoad, board::CpuResetRegisterHigh, &value, 1);
}

NTSTATUS DownloadRecords(DEVICE_OBJECT* device, const FirmwareRecord* table) {
    PoolBlock block(NonPagedPool, sizeof(VendorRequest), UrbPoolTag);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    URB* urb = block.as<URB>();
    NTSTATUS status = STATUS_SUCCESS;

    // External memory first: only a running image (the helper) can write it, so the CPU still runs.
    for (const FirmwareRecord* record = table; record->Type == DataRecord; ++record) {
        if (record->Address <= board::InternalMemoryTop) continue;
        status = WriteMemory(device, urb, board::RequestExternalLoad, record->Address, record->Data, record->Length);
        if (!NT_SUCCESS(status)) break;
    }

    SetCpuReset(device, 1);

    // Internal memory with the CPU held: the chip takes these writes itself.
    for (const FirmwareRecord* record = table; record->Type == DataRecord; ++record) {
        if (record->Address > board::InternalMemoryTop) continue;
        status = WriteMemory(device, urb, board::RequestInternalLoad, record->Address, record->Data, record->Length);
        if (!NT_SUCCESS(status)) break;
    }
    return status;
}

NTSTATUS DownloadFirmware(DEVICE_OBJECT* device) {
    // Each step is taken whatever the one before returned: a board left half-loaded is still released.
    SetCpuReset(device, 1);
    DownloadRecords(device, HelperFirmwareTable);
    SetCpuReset(device, 0);  // the helper image runs
    DownloadRecords(device, DeviceFirmwareTable);
    SetCpuReset(device, 1);
    SetCpuReset(device, 0);  // the device image runs
    return STATUS_SUCCESS;
}

}  // namespace loader
