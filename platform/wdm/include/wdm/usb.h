// The USB bus driver's request blocks as a function driver hands them down: the vendor-or-class control
// request, the internal device-control code that submits a block, and the bus driver's own statuses.
#pragma once

#include "wdm/wdm.h"

namespace wdm {

using USBD_STATUS = LONG;
constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
constexpr USBD_STATUS USBD_STATUS_STALL_PID = ntStatus(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = ntStatus(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_BUFFER_OVERRUN = ntStatus(0xC000000C);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = ntStatus(0xC0007000);
constexpr USBD_STATUS USBD_STATUS_CANCELED = ntStatus(0xC0010000);
constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = ntStatus(0x80000200);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = ntStatus(0x80000300);
constexpr USBD_STATUS USBD_STATUS_NOT_SUPPORTED = ntStatus(0x80000E00);

// Device type 0x22, function 0, no buffering, any access.
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;

constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;

constexpr ULONG USBD_TRANSFER_DIRECTION_OUT = 0;
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 1;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 2;

struct URB_HEADER {
    USHORT Length;    // bytes of the whole block
    USHORT Function;  // URB_FUNCTION_...
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

union URB;

// A control transfer on the default pipe with a vendor or class request; 80 bytes.
struct URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    URB_HEADER Hdr;
    ULONG TransferFlags;         // USBD_TRANSFER_DIRECTION_IN for device to host
    ULONG TransferBufferLength;  // bytes to send or room to receive; the bytes moved on return
    PVOID TransferBuffer;
    MDL* TransferBufferMDL;
    URB* UrbLink;
    PVOID HcdArea[2];  // the host controller's own
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};
static_assert(sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST) == 80);

union URB {
    URB_HEADER UrbHeader;
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
};

// Sets up a vendor or class request block; the block is expected zero-filled.
inline void UsbBuildVendorRequest(URB* urb, USHORT function, USHORT length, ULONG transferFlags,
                                  UCHAR reservedBits, UCHAR request, USHORT value, USHORT index,
                                  PVOID transferBuffer, MDL* transferBufferMdl, ULONG transferBufferLength,
                                  URB* link) {
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r = urb->UrbControlVendorClassRequest;
    r.Hdr.Function = function;
    r.Hdr.Length = length;
    r.TransferFlags = transferFlags;
    r.RequestTypeReservedBits = reservedBits;
    r.Request = request;
    r.Value = value;
    r.Index = index;
    r.TransferBuffer = transferBuffer;
    r.TransferBufferMDL = transferBufferMdl;
    r.TransferBufferLength = transferBufferLength;
    r.UrbLink = link;
}

}  // namespace wdm
