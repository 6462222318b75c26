/*
 * Plays the bottom device of a WDM stack: it creates one physical device object and answers the
 * IRPs sent down to it, passing vendor control URBs on to a usbfn device. Each request arrives at
 * dispatch, is logged by handle, and is then processed at once, queued for a worker thread or held
 * until the caller releases or cancels it. The requests waiting in held_ and queue_ refer to their
 * log entry by index. mutex_ guards the log, queues and settings, and changed_ wakes both the
 * worker and callers waiting for held requests. Requests are completed with mutex_ released.
 */
#include "wdm/usb_bus.h"

#include <algorithm>
#include <cstring>

namespace wdm {

namespace {

using usbfn::UsbStatus;

// The dispatch table holds plain function pointers, so this device extension is how dispatch gets
// from a device object back to its UsbBusDriver.
struct BusExtension {
    UsbBusDriver* bus;
};

// Gives the IRP status for a transfer result, while usbdStatusOf gives the URB status for the same
// result. The two differ in detail: a Timeout is STATUS_IO_TIMEOUT here but the general "not
// responding" code there. The return after the switch covers values outside the listed ones.
NTSTATUS ntStatusOf(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok: return STATUS_SUCCESS;
    case UsbStatus::NoDevice: return STATUS_NO_SUCH_DEVICE;
    case UsbStatus::Stall: return STATUS_UNSUCCESSFUL;
    case UsbStatus::Timeout: return STATUS_IO_TIMEOUT;
    case UsbStatus::Access: return STATUS_ACCESS_DENIED;
    case UsbStatus::Busy: return STATUS_DEVICE_BUSY;
    case UsbStatus::NotFound: return STATUS_NO_SUCH_DEVICE;
    case UsbStatus::Overflow: return STATUS_BUFFER_OVERFLOW;
    case UsbStatus::InvalidParam: return STATUS_INVALID_PARAMETER;
    case UsbStatus::NotSupported: return STATUS_NOT_SUPPORTED;
    case UsbStatus::IoError: return STATUS_IO_DEVICE_ERROR;
    }
    return STATUS_UNSUCCESSFUL;
}

USBD_STATUS usbdStatusOf(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok: return USBD_STATUS_SUCCESS;
    case UsbStatus::Stall: return USBD_STATUS_STALL_PID;
    case UsbStatus::NoDevice:
    case UsbStatus::NotFound: return USBD_STATUS_DEVICE_GONE;
    case UsbStatus::Overflow: return USBD_STATUS_BUFFER_OVERRUN;
    case UsbStatus::InvalidParam: return USBD_STATUS_INVALID_PARAMETER;
    case UsbStatus::NotSupported: return USBD_STATUS_NOT_SUPPORTED;
    // Timeout, Access, Busy and IoError all end up here, so a caller that must tell them apart has
    // to look at the IRP status.
    default: return USBD_STATUS_DEV_NOT_RESPONDING;
    }
}

}  // namespace

UsbBusDriver::UsbBusDriver(std::unique_ptr<usbfn::UsbDevice> device, std::string location)
    : device_(std::move(device)), location_(std::move(location)) {
    // All major functions share one entry point; process sorts them out later and refuses those it
    // does not list.
    std::fill(std::begin(driver_.MajorFunction), std::end(driver_.MajorFunction), &UsbBusDriver::dispatch);
    NTSTATUS status = IoCreateDevice(&driver_, sizeof(BusExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo_);
    if (!NT_SUCCESS(status))
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "the bus driver cannot create its physical device",
                     static_cast<ULONG_PTR>(status));
    // The back pointer is set before DO_DEVICE_INITIALIZING is cleared, since dispatch follows it
    // without a check.
    static_cast<BusExtension*>(pdo_->DeviceExtension)->bus = this;
    pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    capabilities_.Removable = 1;
    capabilities_.UniqueID = 0;
    capabilities_.Address = 0;
    capabilities_.UINumber = 0;
}

UsbBusDriver::~UsbBusDriver() {
    {
        std::lock_guard lock(mutex_);
        // A held request still belongs to whoever sent it and would never complete once the bus is
        // gone, so the caller must call releaseHeld or cancelHeld first.
        if (!held_.empty())
            KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "the bus driver went away with requests held",
                         held_.size());
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();  // it carries out what is queued first
    if (pdo_->AttachedDevice)
        KeBugCheckEx(DRIVER_VERIFIER_DETECTED_VIOLATION, "a physical device went away with a device attached",
                     reinterpret_cast<ULONG_PTR>(pdo_->AttachedDevice));
    IoDeleteDevice(pdo_);
}

// The worker thread is started on the first switch to Worker and kept until destruction. Switching
// away affects new requests only; those already queued are still finished by the worker.
void UsbBusDriver::setCompletion(Completion completion) {
    std::lock_guard lock(mutex_);
    completion_ = completion;
    if (completion == Completion::Worker && !thread_.joinable()) thread_ = std::thread([this] { worker(); });
}

// Fails the next IRP_MN_START_DEVICE only. After one failStart, the first start returns the given
// status and leaves started_ alone, and the second succeeds.
void UsbBusDriver::failStart(NTSTATUS status) {
    std::lock_guard lock(mutex_);
    startFailure_ = status;
}

void UsbBusDriver::failCapabilities(NTSTATUS status) {
    std::lock_guard lock(mutex_);
    capabilitiesFailure_ = status;
}

void UsbBusDriver::setCapabilities(const DEVICE_CAPABILITIES& capabilities) {
    std::lock_guard lock(mutex_);
    capabilities_ = capabilities;
}

void UsbBusDriver::setPassThroughResult(NTSTATUS status, ULONG_PTR information) {
    std::lock_guard lock(mutex_);
    passThroughStatus_ = status;
    passThroughInformation_ = information;
}

void UsbBusDriver::refuseAttachments(bool refuse) { pdo_->RefuseAttachments = refuse ? TRUE : FALSE; }

// The predicate runs inside handle with mutex_ held, so it must not call back into this object. It
// affects requests that arrive from now on, not those already queued.
void UsbBusDriver::hold(std::function<bool(const IO_STACK_LOCATION&)> match) {
    std::lock_guard lock(mutex_);
    holdMatch_ = std::move(match);
}

// Blocks without a time limit until at least count requests are held; a count of 0 returns at
// once. Each request that handle holds or queues wakes the wait to look again.
void UsbBusDriver::waitUntilHeld(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_.size() >= count; });
}

size_t UsbBusDriver::held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void UsbBusDriver::releaseHeld() {
    std::vector<Pending> released;
    {
        std::lock_guard lock(mutex_);
        // The list is taken over under the lock but worked through outside it: process locks
        // mutex_ itself, and a completion routine may send another request straight back into
        // handle. Clearing the predicate lets such requests through instead of holding them again.
        released.swap(held_);
        holdMatch_ = nullptr;
    }
    for (const Pending& p : released) {
        process(p.irp, p.record);
        IoCompleteRequest(p.irp, IO_NO_INCREMENT);
    }
}

// Unlike releaseHeld, this never calls process, so a cancelled request changes no bus state and
// reaches no device. Its log entry is marked STATUS_CANCELLED here because process, which normally
// fills it in, is skipped.
void UsbBusDriver::cancelHeld() {
    std::vector<Pending> cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled.swap(held_);
        holdMatch_ = nullptr;
    }
    for (const Pending& p : cancelled) {
        IoCancelIrp(p.irp);
        p.irp->IoStatus.Status = STATUS_CANCELLED;
        p.irp->IoStatus.Information = 0;
        {
            std::lock_guard lock(mutex_);
            received_[p.record].status = STATUS_CANCELLED;
        }
        IoCompleteRequest(p.irp, IO_NO_INCREMENT);
    }
}

std::vector<BusRequest> UsbBusDriver::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void UsbBusDriver::clearReceived() {
    std::lock_guard lock(mutex_);
    // Held and queued requests carry indexes into received_, so the log is left as it is while
    // either list has entries.
    if (held_.empty() && queue_.empty()) received_.clear();
}

// setup is filled in by submitUrb just after the transfer. Requests still waiting, cancelled or
// refused for a bad URB are therefore left out, while transfers that failed are included.
std::vector<BusRequest> UsbBusDriver::vendorRequests() const {
    std::lock_guard lock(mutex_);
    std::vector<BusRequest> vendor;
    for (const BusRequest& r : received_)
        if (r.setup) vendor.push_back(r);
    return vendor;
}

bool UsbBusDriver::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

bool UsbBusDriver::removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
}

DEVICE_POWER_STATE UsbBusDriver::powerState() const {
    std::lock_guard lock(mutex_);
    return power_;
}

NTSTATUS UsbBusDriver::dispatch(DEVICE_OBJECT* device, IRP* irp) {
    return static_cast<BusExtension*>(device->DeviceExtension)->bus->handle(irp);
}

NTSTATUS UsbBusDriver::handle(IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    size_t record;
    {
        std::lock_guard lock(mutex_);
        BusRequest r;
        // The stack location is copied because the log outlives the IRP, which its owner may free
        // after completion. The buffer and MDL fields are copied as bare pointers and serve for
        // comparison, not for reading through.
        r.stack = *stack;
        r.systemBuffer = irp->AssociatedIrp.SystemBuffer;
        r.userBuffer = irp->UserBuffer;
        r.mdl = irp->MdlAddress;
        received_.push_back(std::move(r));
        record = received_.size() - 1;
        // Holding wins over the completion mode: a matching request goes to held_ even when the
        // worker is in use.
        bool holdIt = holdMatch_ && holdMatch_(*stack);
        if (holdIt || completion_ == Completion::Worker) {
            // Marked before another thread can see it: from here on it may complete at any moment.
            IoMarkIrpPending(irp);
            (holdIt ? held_.push_back(Pending{irp, record}) : queue_.push_back(Pending{irp, record}));
            changed_.notify_all();
            return STATUS_PENDING;
        }
    }
    process(irp, record);
    // The status is read before completion, because the IRP may no longer exist once
    // IoCompleteRequest returns.
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

void UsbBusDriver::worker() {
    for (;;) {
        Pending next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tests the queue rather than stopping_, so a stop with two requests queued still
            // carries out both before the thread ends.
            if (queue_.empty()) return;
            next = queue_.front();
            queue_.pop_front();
        }
        process(next.irp, next.record);
        IoCompleteRequest(next.irp, IO_NO_INCREMENT);
    }
}

// Carries out one request and leaves the result in the IRP and its log entry; completing the IRP
// is left to the caller. It must be entered without mutex_, which it takes itself.
void UsbBusDriver::process(IRP* irp, size_t record) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_INVALID_DEVICE_REQUEST;
    ULONG_PTR information = 0;
    switch (stack->MajorFunction) {
    case IRP_MJ_PNP: {
        // This lock ends with the case's block, before mutex_ is taken again for the log entry at
        // the bottom.
        std::lock_guard lock(mutex_);
        switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
            if (startFailure_) {
                status = *startFailure_;
                startFailure_.reset();
            } else {
                started_ = true;
                status = STATUS_SUCCESS;
            }
            break;
        case IRP_MN_REMOVE_DEVICE:
            started_ = false;
            // Stays set even if the device is started again, as the start case does not clear it.
            removed_ = true;
            status = STATUS_SUCCESS;
            break;
        case IRP_MN_QUERY_CAPABILITIES: {
            DEVICE_CAPABILITIES* caps = stack->Parameters.DeviceCapabilities.Capabilities;
            if (capabilitiesFailure_) {
                status = *capabilitiesFailure_;
                capabilitiesFailure_.reset();
            } else if (!caps) {
                status = STATUS_INVALID_PARAMETER;
            } else {
                // Size and Version are the caller's own fields, so they are saved across the copy
                // of the whole structure.
                USHORT size = caps->Size, version = caps->Version;
                *caps = capabilities_;
                caps->Size = size;
                caps->Version = version;
                status = STATUS_SUCCESS;
            }
            break;
        }
        default:
            // The bottom of the stack leaves what it does not know as it came.
            status = irp->IoStatus.Status;
            information = irp->IoStatus.Information;
            break;
        }
        break;
    }
    case IRP_MJ_POWER: {
        PoStartNextPowerIrp(irp);
        std::lock_guard lock(mutex_);
        switch (stack->MinorFunction) {
        case IRP_MN_SET_POWER:
            // A system power request succeeds too but leaves power_ unchanged.
            if (stack->Parameters.Power.Type == DevicePowerState) power_ = stack->Parameters.Power.State.DeviceState;
            status = STATUS_SUCCESS;
            break;
        case IRP_MN_QUERY_POWER: status = STATUS_SUCCESS; break;
        default: status = irp->IoStatus.Status; break;
        }
        break;
    }
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        status = stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB
                     ? submitUrb(irp, record)
                     : STATUS_INVALID_DEVICE_REQUEST;
        break;
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
    case IRP_MJ_DEVICE_CONTROL:
    case IRP_MJ_SYSTEM_CONTROL:
    case IRP_MJ_CLEANUP: {
        std::lock_guard lock(mutex_);
        status = passThroughStatus_;
        information = passThroughInformation_;
        break;
    }
    default: break;
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    std::lock_guard lock(mutex_);
    received_[record].status = status;
}

// Turns a vendor URB into a USB setup packet and runs it on the device. The outcome is reported in
// the URB header, in the transfer length and in the returned IRP status.
NTSTATUS UsbBusDriver::submitUrb(IRP* irp, size_t record) {
    auto* urb = static_cast<URB*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    if (!urb) return STATUS_INVALID_PARAMETER;
    uint8_t recipient;
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_VENDOR_DEVICE: recipient = 0; break;
    case URB_FUNCTION_VENDOR_INTERFACE: recipient = 1; break;
    case URB_FUNCTION_VENDOR_ENDPOINT: recipient = 2; break;
    default:
        urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
        return STATUS_INVALID_PARAMETER;
    }
    URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r = urb->UrbControlVendorClassRequest;
    // Transfer descriptor lists are not carried here; a block must bring its buffer.
    if (r.Hdr.Length < sizeof r || r.TransferBufferMDL || r.TransferBufferLength > 0xFFFF ||
        (r.TransferBufferLength && !r.TransferBuffer)) {
        r.Hdr.Status = USBD_STATUS_INVALID_PARAMETER;
        return STATUS_INVALID_PARAMETER;
    }
    bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    usbfn::SetupPacket setup;
    // For example, a vendor interface request with the IN flag and no reserved bits gives 0x80 |
    // 0x40 | 1 = 0xC1.
    setup.bmRequestType = static_cast<uint8_t>((in ? 0x80 : 0x00) | 0x40 | recipient | r.RequestTypeReservedBits);
    setup.bRequest = r.Request;
    setup.wValue = r.Value;
    setup.wIndex = r.Index;
    // The cast loses nothing, since lengths above 0xFFFF were refused above.
    setup.wLength = static_cast<uint16_t>(r.TransferBufferLength);
    auto* buffer = static_cast<uint8_t*>(r.TransferBuffer);

    std::vector<uint8_t> sent;
    // Outgoing bytes are copied before the transfer because the device is handed a writable
    // pointer to the same buffer.
    if (!in && buffer) sent.assign(buffer, buffer + setup.wLength);
    size_t transferred = 0;
    // Runs without mutex_, so a slow transfer does not block other requests or the query methods.
    UsbStatus result = device_ ? device_->controlTransfer(setup, buffer, &transferred) : UsbStatus::NoDevice;
    if (result != UsbStatus::Ok) transferred = 0;
    r.TransferBufferLength = static_cast<ULONG>(transferred);
    r.Hdr.Status = usbdStatusOf(result);
    {
        std::lock_guard lock(mutex_);
        // The entry is looked up by index only now, since requests arriving during the transfer
        // may have made received_ grow and move its elements.
        BusRequest& rec = received_[record];
        rec.setup = setup;
        rec.data = in ? std::vector<uint8_t>(buffer, buffer + transferred) : std::move(sent);
        rec.usbStatus = result;
    }
    return ntStatusOf(result);
}

}  // namespace wdm
