// The kernel driver model as the loader driver sees it: status codes, driver and device objects, requests
// (IRPs) with their stack locations and completion routines, events and waits, interlocked counts and
// tagged pool. Names follow the driver model so that a driver reads as one; the layouts are our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wdm {

using NTSTATUS = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using USHORT = uint16_t;
using UCHAR = uint8_t;
using CCHAR = int8_t;
using BOOLEAN = uint8_t;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;
using PVOID = void*;
using KPRIORITY = LONG;

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

// ---- status codes ----
// Severity in the top two bits: anything with the top bit set is a failure.
constexpr NTSTATUS ntStatus(uint32_t value) { return static_cast<NTSTATUS>(value); }
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
constexpr NTSTATUS STATUS_PENDING = 0x103;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = ntStatus(0xC0000001);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = ntStatus(0xC0000002);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = ntStatus(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = ntStatus(0xC000000E);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = ntStatus(0xC0000010);
constexpr NTSTATUS STATUS_ACCESS_DENIED = ntStatus(0xC0000022);
constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = ntStatus(0x80000005);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = ntStatus(0xC0000016);
constexpr NTSTATUS STATUS_DELETE_PENDING = ntStatus(0xC0000056);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = ntStatus(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = ntStatus(0xC000009D);
constexpr NTSTATUS STATUS_IO_TIMEOUT = ntStatus(0xC00000B5);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = ntStatus(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = ntStatus(0xC0000120);
constexpr NTSTATUS STATUS_IO_DEVICE_ERROR = ntStatus(0xC0000185);
constexpr NTSTATUS STATUS_DEVICE_BUSY = ntStatus(0x80000011);

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }
// "0xC0000056" and, for the codes above, its name.
std::string statusText(NTSTATUS status);

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
struct IO_STACK_LOCATION;

// ---- strings ----
struct UNICODE_STRING {
    USHORT Length = 0;         // bytes, without a terminator
    USHORT MaximumLength = 0;  // bytes
    char16_t* Buffer = nullptr;
};

// ---- events and waits ----
enum EVENT_TYPE : UCHAR { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };
enum KPROCESSOR_MODE : CCHAR { KernelMode = 0, UserMode = 1 };
constexpr KPRIORITY IO_NO_INCREMENT = 0;

// A dispatcher object: a notification event stays signalled until cleared, a synchronization event
// lets one waiter through and resets itself. Its state is guarded by one dispatcher lock.
struct KEVENT {
    LONG SignalState;
    UCHAR Type;
};

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
// Returns the previous state. `wait` (a following wait in the same breath) is accepted and ignored.
LONG KeSetEvent(KEVENT* event, KPRIORITY increment, BOOLEAN wait);
void KeClearEvent(KEVENT* event);
LONG KeReadStateEvent(KEVENT* event);
// `timeout` in 100 ns units, negative for relative; nullptr waits for ever. STATUS_SUCCESS or
// STATUS_TIMEOUT; waits here are never alertable.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               const int64_t* timeout);

// ---- interlocked counts ----
LONG InterlockedIncrement(LONG* target);
LONG InterlockedDecrement(LONG* target);
LONG InterlockedExchange(LONG* target, LONG value);

// ---- pool ----
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
// Pool memory is not zeroed; fresh blocks are filled with 0xCD so that a missing zero-fill shows.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePoolWithTag(PVOID block, ULONG tag);  // the tag must be the one the block was taken with

// One pool block for a scope; empty when the pool had none.
class PoolBlock {
public:
    PoolBlock(POOL_TYPE type, SIZE_T bytes, ULONG tag) : block_(ExAllocatePoolWithTag(type, bytes, tag)), tag_(tag) {}
    ~PoolBlock() {
        if (block_) ExFreePoolWithTag(block_, tag_);
    }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    explicit operator bool() const { return block_ != nullptr; }
    template <typename T>
    T* as() const { return static_cast<T*>(block_); }

private:
    PVOID block_;
    ULONG tag_;
};

// ---- bug checks ----
constexpr ULONG NO_MORE_IRP_STACK_LOCATIONS = 0x35;
constexpr ULONG MULTIPLE_IRP_COMPLETE_REQUESTS = 0x44;
constexpr ULONG BAD_POOL_CALLER = 0xC2;
constexpr ULONG DRIVER_VERIFIER_DETECTED_VIOLATION = 0xC4;
// The system stops: the stand-in prints the code and what went wrong, then aborts the process.
[[noreturn]] void KeBugCheckEx(ULONG code, const char* what, ULONG_PTR p1 = 0, ULONG_PTR p2 = 0);

// ---- driver and device objects ----
using DRIVER_INITIALIZE = NTSTATUS (*)(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
using DRIVER_ADD_DEVICE = NTSTATUS (*)(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice);
using DRIVER_UNLOAD = void (*)(DRIVER_OBJECT* driver);
using DRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp);
using IO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT* device, IRP* irp, PVOID context);
using DRIVER_CANCEL = void (*)(DEVICE_OBJECT* device, IRP* irp);

constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1B;
constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

struct DRIVER_EXTENSION {
    DRIVER_OBJECT* DriverObject = nullptr;
    DRIVER_ADD_DEVICE AddDevice = nullptr;
};

struct DRIVER_OBJECT {
    DEVICE_OBJECT* DeviceObject = nullptr;  // the driver's devices, newest first, linked by NextDevice
    DRIVER_EXTENSION* DriverExtension = nullptr;
    UNICODE_STRING DriverName;
    DRIVER_UNLOAD DriverUnload = nullptr;
    DRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
};

// What every major function starts as: the request fails as invalid.
NTSTATUS InvalidDeviceRequest(DEVICE_OBJECT* device, IRP* irp);

using DEVICE_TYPE = ULONG;
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x2A;

constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

struct DEVICE_OBJECT {
    DRIVER_OBJECT* DriverObject = nullptr;
    DEVICE_OBJECT* NextDevice = nullptr;      // the next device of the same driver
    DEVICE_OBJECT* AttachedDevice = nullptr;  // the device attached on top of this one
    ULONG Flags = 0;
    ULONG Characteristics = 0;
    DEVICE_TYPE DeviceType = 0;
    CCHAR StackSize = 1;  // stack locations a request for this device needs
    PVOID DeviceExtension = nullptr;
    // Kept by the I/O manager for the object (the platform keeps these in a private extension).
    DEVICE_OBJECT* AttachedTo = nullptr;  // the device this one was attached to
    ULONG ExtensionSize = 0;
    BOOLEAN Exclusive = FALSE;
    BOOLEAN RefuseAttachments = FALSE;  // a stack being torn down takes no new device
};

// Creates a device with a zero-filled extension of `extensionSize` bytes, DO_DEVICE_INITIALIZING set.
// Names are not kept: nothing opens a device by name here.
NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, UNICODE_STRING* name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, DEVICE_OBJECT** device);
// The device must be detached from what it was attached to and carry nothing on top.
void IoDeleteDevice(DEVICE_OBJECT* device);
// Attaches `source` on top of `target`'s stack and returns the device it landed on, or nullptr when the
// stack takes no new devices.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target);
// Detaches whatever is attached on top of `target`.
void IoDetachDevice(DEVICE_OBJECT* target);
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device);  // the top of the device's stack

// ---- requests ----
struct IO_STATUS_BLOCK {
    NTSTATUS Status = 0;
    ULONG_PTR Information = 0;
};

struct MDL;

enum SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
};
enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
};
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
struct POWER_STATE {
    SYSTEM_POWER_STATE SystemState = PowerSystemUnspecified;
    DEVICE_POWER_STATE DeviceState = PowerDeviceUnspecified;
};

// What a device can do, as the bus driver fills it in and the drivers above amend it.
struct DEVICE_CAPABILITIES {
    USHORT Size = sizeof(DEVICE_CAPABILITIES);
    USHORT Version = 1;
    ULONG DeviceD1 : 1 = 0;
    ULONG DeviceD2 : 1 = 0;
    ULONG LockSupported : 1 = 0;
    ULONG EjectSupported : 1 = 0;
    ULONG Removable : 1 = 0;
    ULONG DockDevice : 1 = 0;
    ULONG UniqueID : 1 = 0;
    ULONG SilentInstall : 1 = 0;
    ULONG RawDeviceOK : 1 = 0;
    ULONG SurpriseRemovalOK : 1 = 0;
    ULONG Reserved : 22 = 0;
    ULONG Address = 0xFFFFFFFF;
    ULONG UINumber = 0xFFFFFFFF;
};

constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

// One driver's view of a request. The parameter sets are separate members rather than overlaid, so
// that reading one kind after another was written stays well-defined.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction = 0;
    UCHAR MinorFunction = 0;
    UCHAR Flags = 0;
    UCHAR Control = 0;
    struct {
        struct { ULONG Options = 0; USHORT FileAttributes = 0; USHORT ShareAccess = 0; } Create;
        struct { ULONG Length = 0; ULONG Key = 0; int64_t ByteOffset = 0; } Read;
        struct { ULONG Length = 0; ULONG Key = 0; int64_t ByteOffset = 0; } Write;
        struct {
            ULONG OutputBufferLength = 0;
            ULONG InputBufferLength = 0;
            ULONG IoControlCode = 0;
            PVOID Type3InputBuffer = nullptr;
        } DeviceIoControl;
        struct { DEVICE_CAPABILITIES* Capabilities = nullptr; } DeviceCapabilities;
        struct {
            ULONG SystemContext = 0;
            POWER_STATE_TYPE Type = SystemPowerState;
            POWER_STATE State;
            ULONG ShutdownType = 0;
        } Power;
        struct { PVOID Argument1 = nullptr; PVOID Argument2 = nullptr; PVOID Argument3 = nullptr; PVOID Argument4 = nullptr; } Others;
    } Parameters;
    DEVICE_OBJECT* DeviceObject = nullptr;
    PVOID FileObject = nullptr;
    IO_COMPLETION_ROUTINE CompletionRoutine = nullptr;
    PVOID Context = nullptr;
};

struct IRP {
    IO_STATUS_BLOCK IoStatus;
    MDL* MdlAddress = nullptr;
    struct { PVOID SystemBuffer = nullptr; } AssociatedIrp;
    PVOID UserBuffer = nullptr;
    BOOLEAN PendingReturned = FALSE;
    BOOLEAN Cancel = FALSE;
    KPROCESSOR_MODE RequestorMode = KernelMode;
    CCHAR StackCount = 0;
    CCHAR CurrentLocation = 0;  // StackCount + 1 while no driver has it; 1 is the lowest driver
    DRIVER_CANCEL CancelRoutine = nullptr;
    // Filled on completion: the status block is copied to UserIosb and UserEvent is signalled.
    KEVENT* UserEvent = nullptr;
    IO_STATUS_BLOCK* UserIosb = nullptr;
    struct { struct { IO_STACK_LOCATION* CurrentStackLocation = nullptr; } Overlay; } Tail;
    // The I/O manager frees the request once it is completed (requests it built for a caller).
    BOOLEAN FreeOnCompletion = FALSE;
    IO_STACK_LOCATION* Stack = nullptr;  // StackCount locations
};

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(IRP* irp);
// A device-control request for `device`, set up in its first stack location, freed on completion after
// the status is copied to `ioStatus` and `event` is signalled. nullptr when no request can be built.
// Buffers are passed as they are (Type3InputBuffer and UserBuffer), whatever the code's method.
IRP* IoBuildDeviceIoControlRequest(ULONG code, DEVICE_OBJECT* device, PVOID input, ULONG inputLength,
                                   PVOID output, ULONG outputLength, BOOLEAN internal, KEVENT* event,
                                   IO_STATUS_BLOCK* ioStatus);

inline IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) { return irp->Tail.Overlay.CurrentStackLocation; }
inline IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }
// The lower driver gets this driver's own location, parameters and all.
inline void IoSkipCurrentIrpStackLocation(IRP* irp) {
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
}
// All but the completion routine and its context; the next location's control flags are cleared.
void IoCopyCurrentIrpStackLocationToNext(IRP* irp);
void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);
inline void IoMarkIrpPending(IRP* irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }
DRIVER_CANCEL IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL routine);
// Marks the request cancelled and calls its cancel routine, if it has one. True when one was called.
BOOLEAN IoCancelIrp(IRP* irp);

// Passes the request to `device`'s driver in the next stack location.
NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp);
// Hands the request back up the stack: each driver's completion routine runs as its condition says,
// until one answers STATUS_MORE_PROCESSING_REQUIRED or the request leaves the top.
void IoCompleteRequest(IRP* irp, KPRIORITY boost);

// ---- power requests ----
// The power manager may send the device's next power request.
void PoStartNextPowerIrp(IRP* irp);
NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp);

}  // namespace wdm
