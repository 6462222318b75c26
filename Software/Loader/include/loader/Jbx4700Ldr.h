// The firmware loader driver Jbx4700Ldr: it sits on top of a newly plugged board whose micro-controller
// has no firmware, lets the bus driver start the device and, still inside the start request, downloads
// the two images it carries into the micro-controller and lets the device image run. Every other
// request passes through to the bus driver.
#pragma once

#include <cstdint>

#include "loader/firmware.h"
#include "wdm/usb.h"
#include "wdm/wdm.h"

namespace loader {

using wdm::BOOLEAN;
using wdm::DEVICE_OBJECT;
using wdm::DRIVER_OBJECT;
using wdm::IRP;
using wdm::KEVENT;
using wdm::LONG;
using wdm::NTSTATUS;
using wdm::PVOID;
using wdm::UCHAR;
using wdm::ULONG_PTR;
using wdm::UNICODE_STRING;
using wdm::URB;

// The version resource of the driver file.
namespace version {
inline constexpr char ProductName[] = "JBX4700 Loader";
inline constexpr char InternalName[] = "Jbx4700Ldr";
inline constexpr char FileDescription[] = "Jbx4700Ldr";
inline constexpr char OriginalFilename[] = "Jbx4700Ldr.sys";
inline constexpr char FileVersion[] = "0.0";
inline constexpr char ProductVersion[] = "0.0";
inline constexpr uint16_t FixedFileVersion[4] = {0, 0, 9, 0};
inline constexpr uint16_t FixedProductVersion[4] = {0, 0, 9, 0};
inline constexpr bool PreRelease = true;
inline constexpr char FileType[] = "driver";
}  // namespace version

// The extension of the driver's device object; zero-filled when the device object is created.
struct LoaderDeviceExtension {
    DEVICE_OBJECT* PhysicalDevice;  // as passed to AddDevice
    DEVICE_OBJECT* LowerDevice;     // what the attachment returned; every request goes down to it
    LONG OutstandingRequests;       // 1 while the device lives, plus one per PnP or power request inside
    KEVENT RemoveEvent;             // notification event: OutstandingRequests reached 0
    BOOLEAN Removing;               // removal has begun: no new PnP or power request is taken
};
static_assert(sizeof(LoaderDeviceExtension) == 32);

// The pool tag of the request blocks: "Wdm " in memory order.
constexpr uint32_t UrbPoolTag = 0x206D6457;

// ---- frame ----
NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice);
void LoaderUnload(DRIVER_OBJECT* driver);
NTSTATUS DispatchPnp(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS DispatchPower(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS PassDownIrp(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS ForwardIrpSynchronously(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS ForwardCompletion(DEVICE_OBJECT* device, IRP* irp, PVOID context);
NTSTATUS CompleteIrp(IRP* irp, NTSTATUS status, ULONG_PTR information);
BOOLEAN AcquireRemoveLock(DEVICE_OBJECT* device);
void ReleaseRemoveLock(DEVICE_OBJECT* device);
NTSTATUS HandleStartDevice(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS HandleRemoveDevice(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS DetachAndDeleteDevice(DEVICE_OBJECT* device);

// ---- download ----
NTSTATUS SubmitUrb(DEVICE_OBJECT* device, URB* urb);
// 1 holds the micro-controller's CPU in reset, 0 lets it run.
NTSTATUS SetCpuReset(DEVICE_OBJECT* device, UCHAR value);
// Success, or the status of the write that failed: the first failure ends the table (the hold between
// its passes counts as a write).
NTSTATUS DownloadRecords(DEVICE_OBJECT* device, const FirmwareRecord* table);
// Success, or the status of the step that failed; after a failure the CPU is left held in reset.
NTSTATUS DownloadFirmware(DEVICE_OBJECT* device);

}  // namespace loader
