// The USB bus driver under a function driver: one physical device object for one USB device, carrying
// vendor request blocks to the device as control transfers over the transport seam. It records what
// reaches it, can complete requests from a thread of its own (so that the drivers above wait), can
// hold requests until a test lets them go, and can fail a start or a capabilities query.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "usbfn/transport.h"
#include "wdm/usb.h"
#include "wdm/wdm.h"

namespace wdm {

// A request as it reached the bus driver: its stack location and buffers, and for a submitted
// control request block the USB request that went out with its data and the statuses.
struct BusRequest {
    IO_STACK_LOCATION stack;
    PVOID systemBuffer = nullptr;
    PVOID userBuffer = nullptr;
    MDL* mdl = nullptr;
    std::optional<usbfn::SetupPacket> setup;
    std::vector<uint8_t> data;  // OUT: the bytes sent; IN: the bytes received
    usbfn::UsbStatus usbStatus = usbfn::UsbStatus::Ok;
    NTSTATUS status = STATUS_SUCCESS;  // what the request was completed with
};

class UsbBusDriver {
public:
    enum class Completion {
        Inline,  // each request is completed before the dispatch routine returns
        Worker,  // each request is pended and completed from the bus driver's own thread
    };

    // `device` may be null: a physical device with nothing behind it (every transfer fails).
    explicit UsbBusDriver(std::unique_ptr<usbfn::UsbDevice> device, std::string location = {});
    // Deletes the physical device; whatever was attached to it must be gone by then.
    ~UsbBusDriver();
    UsbBusDriver(const UsbBusDriver&) = delete;
    UsbBusDriver& operator=(const UsbBusDriver&) = delete;

    DEVICE_OBJECT* physicalDevice() const { return pdo_; }
    const std::string& location() const { return location_; }

    void setCompletion(Completion completion);
    // The next start request fails with `status`.
    void failStart(NTSTATUS status);
    // The next capabilities query fails with `status`, leaving the record as it came.
    void failCapabilities(NTSTATUS status);
    // The capabilities that a query fills in.
    void setCapabilities(const DEVICE_CAPABILITIES& capabilities);
    // How create, close, read, write, device-control and system-control requests are completed.
    void setPassThroughResult(NTSTATUS status, ULONG_PTR information);
    // The stack takes no new devices, as one that is being torn down.
    void refuseAttachments(bool refuse);

    // Requests for which `match` answers true are held, pending, until released or cancelled.
    void hold(std::function<bool(const IO_STACK_LOCATION&)> match);
    void waitUntilHeld(size_t count);  // blocks until that many requests are held
    size_t held() const;
    void releaseHeld();  // carries the held requests out and completes them
    void cancelHeld();   // cancels them: they complete with STATUS_CANCELLED

    std::vector<BusRequest> received() const;
    void clearReceived();
    // The submitted vendor requests only, in order.
    std::vector<BusRequest> vendorRequests() const;
    bool started() const;
    bool removed() const;
    DEVICE_POWER_STATE powerState() const;

private:
    static NTSTATUS dispatch(DEVICE_OBJECT* device, IRP* irp);
    static void cancelled(DEVICE_OBJECT* device, IRP* irp);
    NTSTATUS handle(IRP* irp);
    // Carries out a request and fills its status block; the caller completes it.
    void process(IRP* irp, size_t record);
    NTSTATUS submitUrb(IRP* irp, size_t record);
    void worker();

    DRIVER_OBJECT driver_;
    DEVICE_OBJECT* pdo_ = nullptr;
    std::unique_ptr<usbfn::UsbDevice> device_;
    std::string location_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Completion completion_ = Completion::Inline;
    std::optional<NTSTATUS> startFailure_;
    std::optional<NTSTATUS> capabilitiesFailure_;
    DEVICE_CAPABILITIES capabilities_;
    NTSTATUS passThroughStatus_ = STATUS_SUCCESS;
    ULONG_PTR passThroughInformation_ = 0;
    std::function<bool(const IO_STACK_LOCATION&)> holdMatch_;
    struct Pending {
        IRP* irp;
        size_t record;  // the received_ entry it fills in when carried out
    };
    std::vector<Pending> held_;
    std::deque<Pending> queue_;
    bool stopping_ = false;
    bool started_ = false;
    bool removed_ = false;
    DEVICE_POWER_STATE power_ = PowerDeviceD0;
    std::vector<BusRequest> received_;
    std::thread thread_;
};

}  // namespace wdm
