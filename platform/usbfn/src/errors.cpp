// System error codes: the calling thread's last error, their message texts, and how transport
// failures are reported.
#include "usbfn/usbfn.h"

namespace usbfn {
namespace {
// Each thread has its own copy, starting at ERROR_SUCCESS, so a failure in one thread does not
// show in another's GetLastError(). The value stays until the same thread sets it again.
thread_local uint32_t lastError = ERROR_SUCCESS;
}

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

// A code without a case gives an empty string, so a caller can detect it and print the number
// instead. Each text ends in CR LF, which has to be stripped before the text is placed inside a
// longer line.
std::string FormatMessage(uint32_t code) {
    switch (code) {
    case ERROR_SUCCESS: return "The request succeeded.\r\n";
    case ERROR_INVALID_FUNCTION: return "The device does not offer this function.\r\n";
    case ERROR_FILE_NOT_FOUND: return "The named device, pipe or file does not exist.\r\n";
    case ERROR_PATH_NOT_FOUND: return "No device or file is found at this path.\r\n";
    case ERROR_ACCESS_DENIED: return "Access to the device is refused.\r\n";
    case ERROR_INVALID_HANDLE: return "The handle is not open or does not fit this request.\r\n";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory is left for this request.\r\n";
    case ERROR_BAD_COMMAND: return "The device does not know this command.\r\n";
    case ERROR_CRC: return "The data from the device arrived damaged.\r\n";
    case ERROR_GEN_FAILURE: return "The device refused the request.\r\n";
    case ERROR_NOT_SUPPORTED: return "This request is not supported.\r\n";
    case ERROR_INVALID_PARAMETER: return "A parameter of the request is not valid.\r\n";
    case ERROR_SEM_TIMEOUT: return "The device did not answer in time.\r\n";
    case ERROR_INSUFFICIENT_BUFFER: return "The buffer is too small for the data.\r\n";
    case ERROR_BAD_PATHNAME: return "The path is malformed.\r\n";
    case ERROR_BUSY: return "The device is busy.\r\n";
    case ERROR_NO_MORE_ITEMS: return "No more entries are left.\r\n";
    case ERROR_IO_DEVICE: return "An I/O error occurred on the device.\r\n";
    case ERROR_DEVICE_NOT_CONNECTED: return "The device is not connected.\r\n";
    }
    return {};
}

// The switch has no default, so a compiler that checks enum switches can point out a status added
// without a mapping.
uint32_t errorFromStatus(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok: return ERROR_SUCCESS;
    case UsbStatus::NoDevice: return ERROR_DEVICE_NOT_CONNECTED;
    // A stall is the USB way for a device to turn a request down, so it reads as a refusal and not
    // as a broken transfer.
    case UsbStatus::Stall: return ERROR_GEN_FAILURE;
    case UsbStatus::Timeout: return ERROR_SEM_TIMEOUT;
    case UsbStatus::Access: return ERROR_ACCESS_DENIED;
    case UsbStatus::Busy: return ERROR_BUSY;
    case UsbStatus::NotFound: return ERROR_FILE_NOT_FOUND;
    case UsbStatus::Overflow: return ERROR_CRC;  // the device sent more than was asked for
    case UsbStatus::InvalidParam: return ERROR_INVALID_PARAMETER;
    case UsbStatus::NotSupported: return ERROR_NOT_SUPPORTED;
    case UsbStatus::IoError: return ERROR_IO_DEVICE;
    }
    // Only a value outside the cases above gets here; it counts as a general I/O error, so an
    // unknown status cannot pass for success.
    return ERROR_IO_DEVICE;
}

}  // namespace usbfn
