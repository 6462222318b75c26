// The I/O manager: device objects and their stacks, requests and their stack locations, completion.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "internal.h"
#include "wdm/testing.h"
#include "wdm/wdm.h"

namespace wdm {

namespace {

// Guards the links between devices (driver lists, attachments), as the platform's device database lock.
std::mutex& deviceLock() {
    // The mutex is allocated once and never freed, so code that runs during static destruction can
    // still lock it.
    static std::mutex* m = new std::mutex;
    return *m;
}

// Raised when a device or request is created and lowered when it is freed, so a nonzero value
// after a test points at something still held.
std::atomic<size_t> liveDevices{0};
std::atomic<size_t> liveIrps{0};
// How many of the next creations are still to fail. Zero or less means that none do.
std::atomic<int> deviceCreationFailures{0};
std::atomic<int> irpAllocationFailures{0};

// Claims one planned failure. With the counter at 2, two calls return true and leave 1 and then 0,
// and the third returns false.
bool takeFault(std::atomic<int>& counter) {
    int n = counter.load();
    while (n > 0) {
        // A failed exchange reloads n with the current value, so the loop tests it again and two
        // threads cannot claim the same failure.
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

// The caller must hold deviceLock(), because attaching and detaching rewrite these links. A device
// with nothing above it is its own top.
DEVICE_OBJECT* topOf(DEVICE_OBJECT* device) {
    while (device->AttachedDevice) device = device->AttachedDevice;
    return device;
}

}  // namespace

// Clears planned failures only. The live counts stay, since devices and requests may outlast a
// reset.
void detail::resetIoFaults() {
    deviceCreationFailures = 0;
    irpAllocationFailures = 0;
}

// Replaces what is left of an earlier count and does not add to it.
void testing::failDeviceCreation(int count) { deviceCreationFailures = count; }
void testing::failIrpAllocations(int count) { irpAllocationFailures = count; }
size_t testing::devicesAlive() { return liveDevices.load(); }
size_t testing::irpsAlive() { return liveIrps.load(); }

// ---- device objects ----

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, UNICODE_STRING*, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, DEVICE_OBJECT** device) {
    *device = nullptr;
    // Tested before anything is allocated or linked, so a planned failure leaves nothing to undo
    // and the caller's pointer is already null.
    if (takeFault(deviceCreationFailures)) return STATUS_INSUFFICIENT_RESOURCES;
    auto* object = new DEVICE_OBJECT;
    object->DriverObject = driver;
    object->DeviceType = type;
    object->Characteristics = characteristics;
    object->Exclusive = exclusive;
    object->Flags = DO_DEVICE_INITIALIZING;
    // A device on its own needs one stack location; attaching it to a stack raises this.
    object->StackSize = 1;
    object->ExtensionSize = extensionSize;
    if (extensionSize) {
        // The alignment must match the one given to operator delete in IoDeleteDevice.
        object->DeviceExtension = ::operator new(extensionSize, std::align_val_t(16));
        std::memset(object->DeviceExtension, 0, extensionSize);
    }
    {
        // The new device goes to the head of the driver's list, so the list runs from newest to
        // oldest.
        std::lock_guard lock(deviceLock());
        object->NextDevice = driver->DeviceObject;
        driver->DeviceObject = object;
    }
    ++liveDevices;
    *device = object;
    return STATUS_SUCCESS;
}

// The device must be detached on both sides first, or its neighbours would keep pointers to freed
// memory. It is checked and unlinked under the lock, then freed.
void IoDeleteDevice(DEVICE_OBJECT* device) {
    {
        std::lock_guard lock(deviceLock());
        if (device->AttachedTo)
            KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "deleting a device that is still attached",
                         reinterpret_cast<ULONG_PTR>(device));
        if (device->AttachedDevice)
            KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "deleting a device that has another on top of it",
                         reinterpret_cast<ULONG_PTR>(device));
        // link addresses the pointer that leads to the device, so the head needs no special case.
        // Deleting B from A, B, C stops at A's NextDevice and stores C there.
        DEVICE_OBJECT** link = &device->DriverObject->DeviceObject;
        while (*link && *link != device) link = &(*link)->NextDevice;
        if (!*link)
            KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "deleting a device its driver does not own",
                         reinterpret_cast<ULONG_PTR>(device));
        *link = device->NextDevice;
    }
    if (device->DeviceExtension) ::operator delete(device->DeviceExtension, std::align_val_t(16));
    delete device;
    --liveDevices;
}

// Puts source above the current top of target's stack, which may be a device other than target.
// The result is the device directly below source, the one to pass requests down to and to hand to
// IoDetachDevice later.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
    std::lock_guard lock(deviceLock());
    if (target->RefuseAttachments) return nullptr;
    DEVICE_OBJECT* top = topOf(target);
    top->AttachedDevice = source;
    source->AttachedTo = top;
    // One location more than the device below needs: over a lone device with 1, the first attached
    // gets 2 and the next 3. A request sized from the top device then has a location for each
    // level.
    source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    return top;
}

// Takes the lower device, as returned by IoAttachDeviceToDeviceStack, and not the one that is
// leaving.
void IoDetachDevice(DEVICE_OBJECT* target) {
    std::lock_guard lock(deviceLock());
    DEVICE_OBJECT* above = target->AttachedDevice;
    if (!above)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "detaching from a device with nothing on top",
                     reinterpret_cast<ULONG_PTR>(target));
    // Both directions are cleared together, because IoDeleteDevice checks each of them.
    above->AttachedTo = nullptr;
    target->AttachedDevice = nullptr;
}

// The lock is released on return and no reference is taken, so the result holds only while the
// stack stays unchanged.
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device) {
    std::lock_guard lock(deviceLock());
    return topOf(device);
}

// IoCallDriver falls back to this when a driver has no routine for a major function. Completion
// may free the request, so the status is returned as a constant and not read back from it.
NTSTATUS InvalidDeviceRequest(DEVICE_OBJECT*, IRP* irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// ---- requests ----

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
    // The size is tested first, so an invalid call does not use up a planned failure.
    if (stackSize < 1 || takeFault(irpAllocationFailures)) return nullptr;
    auto* irp = new IRP;
    irp->Stack = new IO_STACK_LOCATION[stackSize];
    irp->StackCount = stackSize;
    // Locations are numbered from 1 and used downwards. With three, the number starts at 4 and the
    // pointer at Stack + 3; the first IoCallDriver makes them 3 and Stack + 2. The two must move
    // together.
    irp->CurrentLocation = static_cast<CCHAR>(stackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation = irp->Stack + stackSize;  // one past the top: nobody owns it yet
    ++liveIrps;
    return irp;
}

void IoFreeIrp(IRP* irp) {
    delete[] irp->Stack;
    delete irp;
    --liveIrps;
}

// Builds the request without sending it. The stack is sized from device, so that is the device to
// send it to. Buffers are passed as plain pointers whatever the control code, and they, the event
// and the status block must stay valid until completion.
IRP* IoBuildDeviceIoControlRequest(ULONG code, DEVICE_OBJECT* device, PVOID input, ULONG inputLength,
                                   PVOID output, ULONG outputLength, BOOLEAN internal, KEVENT* event,
                                   IO_STATUS_BLOCK* ioStatus) {
    IRP* irp = IoAllocateIrp(device->StackSize, FALSE);
    if (!irp) return nullptr;
    // The parameters go in the next location because IoCallDriver steps down to it before the
    // dispatch routine runs.
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    irp->UserBuffer = output;
    irp->UserEvent = event;
    irp->UserIosb = ioStatus;
    // IoCompleteRequest frees the request, so the sender must not touch it once it may have
    // completed.
    irp->FreeOnCompletion = TRUE;
    return irp;
}

// Needs a current location with another below it, so it cannot be used on a request that has not
// been sent yet.
void IoCopyCurrentIrpStackLocationToNext(IRP* irp) {
    IO_STACK_LOCATION* current = IoGetCurrentIrpStackLocation(irp);
    IO_STACK_LOCATION* next = current - 1;
    *next = *current;
    // The copied routine belongs to the driver above. Left in place it would run a second time,
    // one level too low.
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

// The routine is stored in the location of the driver below, and IoCompleteRequest finds it on
// leaving that location. Call this after IoCopyCurrentIrpStackLocationToNext, which would
// otherwise erase it.
void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel) {
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = static_cast<UCHAR>((invokeOnSuccess ? SL_INVOKE_ON_SUCCESS : 0) |
                                       (invokeOnError ? SL_INVOKE_ON_ERROR : 0) |
                                       (invokeOnCancel ? SL_INVOKE_ON_CANCEL : 0));
}

// The exchange is atomic, so when a driver clears its routine while IoCancelIrp takes it, just one
// of them gets the pointer. A driver that gets null back knows that its routine was already taken
// or never set.
DRIVER_CANCEL IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL routine) {
    return std::atomic_ref<DRIVER_CANCEL>(irp->CancelRoutine).exchange(routine);
}

BOOLEAN IoCancelIrp(IRP* irp) {
    // The flag is set before the routine is taken. A driver that installs its routine too late to
    // be called can therefore still find Cancel set if it checks afterwards.
    std::atomic_ref<BOOLEAN>(irp->Cancel).store(TRUE);
    DRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    // FALSE means that no cancel routine ran, though the request stays marked as cancelled.
    if (!routine) return FALSE;
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    return TRUE;
}

NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    // Location 1 is the last, and one more step down would leave the array.
    if (irp->CurrentLocation <= 1)
        KeBugCheckEx(NO_MORE_IRP_STACK_LOCATIONS, "a request passed below its last stack location",
                     reinterpret_cast<ULONG_PTR>(irp));
    irp->CurrentLocation--;
    IO_STACK_LOCATION* stack = --irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = device;
    UCHAR major = stack->MajorFunction;
    // A major function beyond the table and an empty table entry both end in InvalidDeviceRequest.
    DRIVER_DISPATCH dispatch = major <= IRP_MJ_MAXIMUM_FUNCTION ? device->DriverObject->MajorFunction[major] : nullptr;
    // The dispatch routine may complete and free the request, so nothing reads irp after this
    // call.
    return (dispatch ? dispatch : InvalidDeviceRequest)(device, irp);
}

void IoCompleteRequest(IRP* irp, KPRIORITY) {
    // A finished request that was not freed is parked at StackCount + 2. One that was never sent
    // stands at StackCount + 1 and passes; the loop is then skipped.
    if (irp->CurrentLocation > irp->StackCount + 1)
        KeBugCheckEx(MULTIPLE_IRP_COMPLETE_REQUESTS, "a request completed twice", reinterpret_cast<ULONG_PTR>(irp));
    if (irp->IoStatus.Status == STATUS_PENDING)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "a request completed with STATUS_PENDING",
                     reinterpret_cast<ULONG_PTR>(irp));

    // Climbs one location per pass. With two locations, completion at the bottom goes from 1 to 2
    // and runs the upper driver's routine, then from 2 to 3 and runs the sender's.
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION* done = IoGetCurrentIrpStackLocation(irp);
        irp->PendingReturned = (done->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        // Copied out and cleared before the call, since the routine may free the request or send
        // it down again with new values in this location.
        IO_COMPLETION_ROUTINE routine = done->CompletionRoutine;
        PVOID context = done->Context;
        UCHAR control = done->Control;
        done->CompletionRoutine = nullptr;
        done->Context = nullptr;
        done->Control = 0;

        // Moving up first makes the current location that of the driver whose routine is about to
        // run.
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;
        // Past the top there is no location to read, so a routine set by the sender gets a null
        // device.
        bool atTop = irp->CurrentLocation > irp->StackCount;
        // The routine runs for the driver that set it, the one above the location just left.
        DEVICE_OBJECT* device = atTop ? nullptr : IoGetCurrentIrpStackLocation(irp)->DeviceObject;

        // Read again at each level, because a routine below may have changed the status.
        NTSTATUS status = irp->IoStatus.Status;
        bool invoke = routine && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            // The routine has taken the request over and may already have freed it, so it is not
            // touched again. Calling IoCompleteRequest later resumes from the current location.
            if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (irp->PendingReturned && !atTop) {
            // With no routine to pass the pending mark on, it is carried up here. A routine that
            // does run must mark the request itself.
            IoMarkIrpPending(irp);
        }
    }

    if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
    // Saved now because the request may be freed before the event is set.
    KEVENT* event = irp->UserEvent;
    if (irp->FreeOnCompletion) {
        IoFreeIrp(irp);
    } else {
        irp->CurrentLocation = static_cast<CCHAR>(irp->StackCount + 2);  // a second completion is caught
    }
    // Last: the waiter may free the event and the status block the moment it wakes.
    if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

// ---- power ----

// The stand-in's power manager sends one power request at a time and waits for it, so there is no
// queue of power requests to release here.
void PoStartNextPowerIrp(IRP*) {}

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    // Checks the next location, as that is the one the receiving driver will see.
    if (IoGetNextIrpStackLocation(irp)->MajorFunction != IRP_MJ_POWER)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "PoCallDriver with a request that is not a power request",
                     reinterpret_cast<ULONG_PTR>(irp));
    return IoCallDriver(device, irp);
}

}  // namespace wdm
