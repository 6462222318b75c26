// The firmware download: every write is one vendor request on the default control pipe, carried by a
// request block that one pool block holds for the length of a routine.
#include <cstring>
#include <initializer_list>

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
    // Any failed write ends the table: an image with a hole must never be run.
    for (const FirmwareRecord* record = table; record->Type == DataRecord; ++record) {
        if (record->Address <= board::InternalMemoryTop) continue;
        status = WriteMemory(device, urb, board::RequestExternalLoad, record->Address, record->Data, record->Length);
        if (!NT_SUCCESS(status)) return status;
    }

    // Internal memory is written only with the CPU held.
    status = SetCpuReset(device, 1);
    if (!NT_SUCCESS(status)) return status;

    // Internal memory with the CPU held: the chip takes these writes itself.
    for (const FirmwareRecord* record = table; record->Type == DataRecord; ++record) {
        if (record->Address > board::InternalMemoryTop) continue;
        status = WriteMemory(device, urb, board::RequestInternalLoad, record->Address, record->Data, record->Length);
        if (!NT_SUCCESS(status)) return status;
    }
    return status;
}

NTSTATUS DownloadFirmware(DEVICE_OBJECT* device) {
    // The steps in order; the first that fails ends the download. The CPU is then held once more (it may
    // be running the helper, or half of a release may have reached it) and never released, so that no
    // half-written image runs, and the start fails with the step's status.
    const auto steps = {
        +[](DEVICE_OBJECT* d) { return SetCpuReset(d, 1); },
        +[](DEVICE_OBJECT* d) { return DownloadRecords(d, HelperFirmwareTable); },
        +[](DEVICE_OBJECT* d) { return SetCpuReset(d, 0); },  // the helper image runs
        +[](DEVICE_OBJECT* d) { return DownloadRecords(d, DeviceFirmwareTable); },
        +[](DEVICE_OBJECT* d) { return SetCpuReset(d, 1); },
        +[](DEVICE_OBJECT* d) { return SetCpuReset(d, 0); },  // the device image runs
    };
    for (const auto step : steps) {
        const NTSTATUS status = step(device);
        if (NT_SUCCESS(status)) continue;
        SetCpuReset(device, 1);  // best effort: the step's failure is what the start reports
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace loader
