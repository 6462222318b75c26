/*
 * Reaches USB devices through libusb by a location string built from bus and port numbers, which
 * enumeration, opening and hot-plug events all derive the same way. Opening looks that string up
 * in a fresh device list and wraps the open handle in a device object whose calls turn libusb
 * results into UsbStatus. Transport, devices and subscriptions share one reference-counted
 * context, so they may be destroyed in any order. Once a device is known to be gone it stays so,
 * and the same location must be opened again.
 */
#include "usbhost/libusb_transport.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "usbfn/protocol.h"

namespace usbhost {

using usbfn::SetupPacket;
using usbfn::UsbDevice;
using usbfn::UsbDeviceInfo;
using usbfn::UsbStatus;

namespace {

// ---- RAII for libusb's handles ----

// The context outlives the transport while devices opened through it are still in use.
class Context {
public:
    explicit Context(libusb_context* context) : context_(context) {}
    // Runs when the last shared_ptr to the context goes, after the devices, handles and callbacks
    // of its holders have been released.
    ~Context() { libusb_exit(context_); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    libusb_context* get() const { return context_; }

private:
    libusb_context* context_;
};

struct DeviceUnref {
    void operator()(libusb_device* device) const { libusb_unref_device(device); }
};
using DeviceRef = std::unique_ptr<libusb_device, DeviceUnref>;

// Takes a reference of its own, so the device stays valid after the list it was found in is freed.
DeviceRef refDevice(libusb_device* device) { return DeviceRef(libusb_ref_device(device)); }

struct HandleClose {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleClose>;

// A snapshot of the context's device list; each entry is referenced for the snapshot's lifetime.
class DeviceList {
public:
    // On failure the list stays null with a count of 0, so a loop over it runs zero times. Only
    // error() tells a failed listing from an empty one.
    explicit DeviceList(libusb_context* context) {
        ssize_t n = libusb_get_device_list(context, &list_);
        if (n < 0) {
            list_ = nullptr;
            error_ = static_cast<int>(n);
        } else {
            count_ = static_cast<size_t>(n);
        }
    }
    ~DeviceList() {
        // The 1 drops the list's reference on each device as well; a device kept beyond this point
        // needs its own, from refDevice().
        if (list_) libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    int error() const { return error_; }
    libusb_device* const* begin() const { return list_; }
    libusb_device* const* end() const { return list_ + count_; }

private:
    libusb_device** list_ = nullptr;
    size_t count_ = 0;
    int error_ = 0;
};

// Interface 0 claimed for the lifetime of the object (a number below 0: none); released before the
// handle closes.
class ClaimedInterface {
public:
    // Claims nothing itself: the caller has already claimed the interface and hands over the duty
    // to release it.
    ClaimedInterface(libusb_device_handle* handle, int number) : handle_(handle), number_(number) {}
    ~ClaimedInterface() {
        if (number_ >= 0) libusb_release_interface(handle_, number_);
    }
    ClaimedInterface(const ClaimedInterface&) = delete;
    ClaimedInterface& operator=(const ClaimedInterface&) = delete;

private:
    libusb_device_handle* handle_;
    int number_;
};

// ---- device facts ----

std::vector<uint8_t> portsOf(libusb_device* device) {
    uint8_t ports[8];  // USB allows at most 7 tiers of hubs
    int n = libusb_get_port_numbers(device, ports, sizeof ports);
    // An error is treated as an empty path, the same as a device without port numbers, and gives a
    // location of the form "usb1".
    if (n < 0) n = 0;
    return {ports, ports + n};
}

std::string locationOf(libusb_device* device) {
    std::vector<uint8_t> ports = portsOf(device);
    return usbLocation(libusb_get_bus_number(device), ports);
}

std::string nodeOf(libusb_device* device) {
    // Bus and address are bytes, so the longest text, such as "/dev/bus/usb/255/255", takes 20
    // characters and its terminator.
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return node;
}

// Explains just the two failures a user can act on; for other errors nothing is printed and the
// caller has only the returned status.
void printOpenFailure(libusb_device* device, const std::string& location, int error) {
    libusb_device_descriptor descriptor{};
    // The result is not checked: the descriptor starts zeroed, so a failed read would print the id
    // as 0000:0000.
    libusb_get_device_descriptor(device, &descriptor);
    std::string node = nodeOf(device);
    if (error == LIBUSB_ERROR_ACCESS) {
        diagnostics::sayf("jbx4700: no permission to open the USB device at %s (%s, id %04x:%04x): install "
                          "udev/70-jbx4700.rules into /etc/udev/rules.d/, run 'udevadm control --reload' as root "
                          "and plug the board in again",
                          location.c_str(), node.c_str(), descriptor.idVendor, descriptor.idProduct);
    } else if (error == LIBUSB_ERROR_BUSY) {
        diagnostics::sayf("jbx4700: the USB device at %s (%s, id %04x:%04x) is in use: another program or a "
                          "kernel driver holds its interface %u",
                          location.c_str(), node.c_str(), descriptor.idVendor, descriptor.idProduct,
                          unsigned(board::kInterfaceNumber));
    }
}

// ---- the opened device ----

class LibusbDevice final : public UsbDevice {
public:
    // Takes over a handle that is already open and, when `claimed` is 0 or more, an interface
    // already claimed on it. claim_ borrows the raw handle from handle_, which therefore has to be
    // initialised first.
    LibusbDevice(std::shared_ptr<Context> context, DeviceRef device, Handle handle, int claimed, unsigned timeoutMs)
        : context_(std::move(context)),
          device_(std::move(device)),
          handle_(std::move(handle)),
          claim_(handle_.get(), claimed),
          timeoutMs_(timeoutMs) {}

    UsbStatus controlTransfer(const SetupPacket& setup, uint8_t* data, size_t* transferred) override {
        // Cleared before any check, so that each failing return leaves a count of 0.
        if (transferred) *transferred = 0;
        // A request without a data stage may pass a null buffer; one with a length may not.
        if (setup.wLength > 0 && !data) return UsbStatus::InvalidParam;
        int r = libusb_control_transfer(handle_.get(), setup.bmRequestType, setup.bRequest, setup.wValue,
                                        setup.wIndex, data, setup.wLength, timeoutMs_);
        if (r < 0) return fail(r);
        // A result of 0 or more is the byte count of the data stage, which for an IN request can
        // be less than wLength.
        if (transferred) *transferred = static_cast<size_t>(r);
        return UsbStatus::Ok;
    }

    UsbStatus bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) override {
        if (transferred) *transferred = 0;
        // libusb takes the direction from the endpoint's top bit, so an IN address such as 0x81
        // would make it write into the caller's const buffer. The length must fit the int that
        // libusb expects.
        if ((endpoint & LIBUSB_ENDPOINT_IN) || length > INT_MAX || (length > 0 && !data))
            return UsbStatus::InvalidParam;
        int done = 0;
        // libusb takes a mutable buffer for either direction; an OUT transfer only reads it.
        int r = libusb_bulk_transfer(handle_.get(), endpoint, const_cast<uint8_t*>(data),
                                     static_cast<int>(length), &done, timeoutMs_);
        // Set even on failure, because a bulk transfer can stop part way: if 512 of 1024 bytes
        // went out before the timeout, the caller gets Timeout together with 512.
        if (transferred) *transferred = static_cast<size_t>(done);
        return r < 0 ? fail(r) : UsbStatus::Ok;
    }

    UsbStatus clearHalt(uint8_t endpoint) override {
        int r = libusb_clear_halt(handle_.get(), endpoint);
        return r < 0 ? fail(r) : UsbStatus::Ok;
    }

    // Transfers are synchronous and end (or time out) before the call returns, so nothing is ever
    // pending on an endpoint when an abort comes. No request goes out, so only a look at the bus can
    // tell that the board has gone.
    UsbStatus abortEndpoint(uint8_t) override { return attached() ? UsbStatus::Ok : UsbStatus::NoDevice; }

    UsbStatus resetDevice() override {
        int r = libusb_reset_device(handle_.get());
        // A device whose descriptors change across the reset leaves the bus and comes back as a new
        // device; libusb reports that as NOT_FOUND, and this handle can no longer reach it.
        if (r == LIBUSB_ERROR_NOT_FOUND) r = LIBUSB_ERROR_NO_DEVICE;
        // Going through fail() also marks the device as gone when the reset lost it, so attached()
        // then answers false without asking libusb.
        return r < 0 ? fail(r) : UsbStatus::Ok;
    }

    // Asks in order of cost: the remembered answer, then the device's configuration, then the
    // whole device list. A false answer is final for this object.
    bool attached() override {
        if (gone_) return false;
        // The device's sysfs entry goes the moment it is unplugged; no request reaches the board.
        int configuration = 0;
        // Just NO_DEVICE counts as removal; another error here says nothing about presence, so the
        // check goes on to the list.
        if (libusb_get_configuration(handle_.get(), &configuration) == LIBUSB_ERROR_NO_DEVICE) {
            gone_ = true;
            return false;
        }
        // A device unplugged and another plugged into the same port has a sysfs entry again, but it
        // is a new libusb device: ours has left the context's list.
        DeviceList list(context_->get());
        // Comparing pointers is sound because device_ holds a reference, so the address cannot be
        // reused for a newer device. If the list cannot be read, the device is taken to be still
        // there.
        if (list.error() == 0 && std::find(list.begin(), list.end(), device_.get()) == list.end()) {
            gone_ = true;
            return false;
        }
        return true;
    }

private:
    // Error results of the transfer, clear-halt and reset calls pass through here, so the first
    // NO_DEVICE from one of them is remembered.
    UsbStatus fail(int error) {
        if (error == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
        return statusFromLibusb(error);
    }

    // The order of these members matters, as they are destroyed in reverse: the interface is
    // released, the handle closed, the device unreferenced, and the context let go last.
    std::shared_ptr<Context> context_;
    DeviceRef device_;
    Handle handle_;
    ClaimedInterface claim_;
    unsigned timeoutMs_;
    // Atomic because attached() may be asked on one thread while a transfer fails on another.
    std::atomic<bool> gone_{false};
};

// ---- the transport ----

class LibusbTransport final : public usbfn::UsbTransport {
public:
    LibusbTransport(std::shared_ptr<Context> context, unsigned timeoutMs)
        : context_(std::move(context)), timeoutMs_(timeoutMs) {}

    std::string name() const override { return "USB (libusb)"; }

    UsbStatus open(const std::string& location, std::unique_ptr<UsbDevice>* device) override {
        return openAt(location, device, true);
    }

    // Claims no interface, so it can succeed while another program or a kernel driver holds the
    // interface that open() needs.
    UsbStatus openControlPipe(const std::string& location, std::unique_ptr<UsbDevice>* device) override {
        return openAt(location, device, false);
    }

    std::unique_ptr<usbfn::UsbSubscription> subscribe(usbfn::UsbEventHandler handler) override;

    // A failed listing yields an empty result, just as a bus without devices does.
    std::vector<UsbDeviceInfo> enumerate() override {
        // Keeps the numeric sort keys beside the finished info, since as text "1-10" would sort
        // before "1-9".
        struct Entry {
            uint8_t bus;
            std::vector<uint8_t> ports;
            UsbDeviceInfo info;
        };
        std::vector<Entry> entries;
        DeviceList list(context_->get());
        for (libusb_device* device : list) {
            libusb_device_descriptor descriptor{};
            // A device whose descriptor cannot be read is left out, and the rest are still listed.
            if (libusb_get_device_descriptor(device, &descriptor) < 0) continue;
            Entry entry{libusb_get_bus_number(device), portsOf(device), {}};
            entry.info.location = usbLocation(entry.bus, entry.ports);
            entry.info.vendorId = descriptor.idVendor;
            entry.info.productId = descriptor.idProduct;
            entries.push_back(std::move(entry));
        }
        // libusb lists devices in no promised order (newest first, as it happens); ports are compared
        // as numbers, so port 10 follows port 9.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            // Port paths compare element by element with a prefix first, so a hub at 1-2 precedes
            // its device at 1-2.4, and both precede 1-3.
            return std::tie(a.bus, a.ports) < std::tie(b.bus, b.ports);
        });
        std::vector<UsbDeviceInfo> result;
        result.reserve(entries.size());
        for (Entry& entry : entries) result.push_back(std::move(entry.info));
        return result;
    }

private:
    // Finds the device, opens it and optionally claims its interface. `*device` is set only on
    // full success; each early return releases what was acquired so far.
    UsbStatus openAt(const std::string& location, std::unique_ptr<UsbDevice>* device, bool claim) {
        if (!device) return UsbStatus::InvalidParam;
        // Drops the caller's previous device first, so its claim and handle are released before
        // the same location is opened again, and a failure leaves the pointer null.
        device->reset();
        DeviceRef found;
        {
            DeviceList list(context_->get());
            if (list.error() < 0) return statusFromLibusb(list.error());
            for (libusb_device* candidate : list) {
                if (locationOf(candidate) == location) {
                    // The reference must be taken here, before the list goes out of scope and
                    // drops its own.
                    found = refDevice(candidate);
                    break;
                }
            }
        }
        if (!found) return UsbStatus::NotFound;

        libusb_device_handle* raw = nullptr;
        int r = libusb_open(found.get(), &raw);
        if (r < 0) {
            printOpenFailure(found.get(), location, r);
            return statusFromLibusb(r);
        }
        // Owned from here on, so a failed claim below closes the handle on return.
        Handle handle(raw);
        if (claim) {
            r = libusb_claim_interface(handle.get(), board::kInterfaceNumber);
            if (r < 0) {
                printOpenFailure(found.get(), location, r);
                return statusFromLibusb(r);
            }
        }
        *device = std::make_unique<LibusbDevice>(context_, std::move(found), std::move(handle),
                                                 claim ? board::kInterfaceNumber : -1, timeoutMs_);
        return UsbStatus::Ok;
    }

    std::shared_ptr<Context> context_;
    unsigned timeoutMs_;
};

// ---- arrival and removal ----

// libusb's hot-plug callback, with a thread of its own that handles the context's events (hot-plug
// callbacks run wherever events are handled, so the synchronous transfers of other threads may run
// them too; the guarded handler keeps them from running once the subscription is gone).
class LibusbSubscription final : public usbfn::UsbSubscription {
public:
    LibusbSubscription(std::shared_ptr<Context> context, usbfn::UsbEventHandler handler)
        : context_(std::move(context)), handler_(std::move(handler)) {}

    // To be called once, after construction. No enumerate flag is passed, so devices already
    // plugged in are not reported. libusb keeps the address of handler_, so the object must stay
    // where it is until the callback is deregistered.
    bool start() {
        const int r = libusb_hotplug_register_callback(
            context_->get(),
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbSubscription::callback, &handler_, &callback_);
        // registered_ stays false and no thread exists, so the destructor skips both clean-up
        // steps.
        if (r != LIBUSB_SUCCESS) return false;
        registered_ = true;
        thread_ = std::thread([this] {
            while (!stopping_) {
                // 200000 microseconds, so stopping_ is looked at again at least about every 0.2 s
                // while the bus is quiet. Rebuilt on each turn.
                timeval wait{0, 200000};
                libusb_handle_events_timeout_completed(context_->get(), &wait, nullptr);
            }
        });
        return true;
    }

    // The order counts: silence the handler, deregister the callback, then stop the thread.
    // context_ and handler_ are destroyed only after the join, so the thread never sees them gone.
    ~LibusbSubscription() override {
        handler_.off();
        if (registered_) libusb_hotplug_deregister_callback(context_->get(), callback_);
        // Set before the wake-up below; otherwise the thread could wake, find the flag still false
        // and start another wait.
        stopping_ = true;
        if (thread_.joinable()) {
            // Ends a wait in progress, so the join need not sit out the rest of the 0.2 s.
            libusb_interrupt_event_handler(context_->get());
            thread_.join();
        }
    }

private:
    // A static function, as libusb's C interface requires; `data` is the handler_ address given at
    // registration. It runs on whichever thread is handling events.
    static int LIBUSB_CALL callback(libusb_context*, libusb_device* device, libusb_hotplug_event kind, void* data) {
        libusb_device_descriptor descriptor{};
        libusb_get_device_descriptor(device, &descriptor);  // cached by libusb: no request goes out
        usbfn::UsbEvent event;
        event.kind = kind == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? usbfn::UsbEvent::Kind::Arrived
                                                                 : usbfn::UsbEvent::Kind::Left;
        // Built by the same function that openAt() compares with, so an arrival's location can be
        // passed straight to open().
        event.device = {locationOf(device), descriptor.idVendor, descriptor.idProduct};
        static_cast<usbfn::GuardedHandler*>(data)->call(event);
        return 0;  // stay registered
    }

    std::shared_ptr<Context> context_;
    usbfn::GuardedHandler handler_;
    libusb_hotplug_callback_handle callback_ = 0;
    bool registered_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Returns nullptr both when libusb has no hot-plug support here and when registration fails.
// Defined after LibusbSubscription because it needs the complete type.
std::unique_ptr<usbfn::UsbSubscription> LibusbTransport::subscribe(usbfn::UsbEventHandler handler) {
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return nullptr;
    auto subscription = std::make_unique<LibusbSubscription>(context_, std::move(handler));
    if (!subscription->start()) return nullptr;
    return subscription;
}

// `error` may be null; otherwise it receives the result of libusb_init, on success too.
std::shared_ptr<usbfn::UsbTransport> makeTransport(const LibusbOptions& options, int* error) {
    libusb_context* raw = nullptr;
    int r = libusb_init(&raw);
    if (error) *error = r;
    if (r < 0) return nullptr;
    // libusb takes a timeout of 0 as no limit, so 0 and negative values become 1, and values too
    // large for unsigned int become UINT_MAX.
    auto timeout = std::clamp<long long>(options.timeout.count(), 1, UINT_MAX);
    return std::make_shared<LibusbTransport>(std::make_shared<Context>(raw), static_cast<unsigned>(timeout));
}

}  // namespace

// Bus 1 with ports 2 and 4 gives "1-2.4"; bus 1 with no ports gives "usb1". These are the names
// Linux uses in sysfs.
std::string usbLocation(uint8_t bus, std::span<const uint8_t> ports) {
    if (ports.empty()) return "usb" + std::to_string(bus);
    std::string location = std::to_string(bus);
    char separator = '-';
    for (uint8_t port : ports) {
        location += separator;
        location += std::to_string(port);
        // Only the first port follows a dash; from the second on the separator is a dot.
        separator = '.';
    }
    return location;
}

// Expects 0 or a negative error code. A positive byte count would fall to the default and come out
// as IoError, so callers check the sign first.
UsbStatus statusFromLibusb(int error) {
    switch (error) {
    case LIBUSB_SUCCESS: return UsbStatus::Ok;
    case LIBUSB_ERROR_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_ERROR_ACCESS: return UsbStatus::Access;
    // libusb reports a stalled endpoint, or a control request the device refused, as a pipe error.
    case LIBUSB_ERROR_PIPE: return UsbStatus::Stall;
    case LIBUSB_ERROR_TIMEOUT: return UsbStatus::Timeout;
    case LIBUSB_ERROR_BUSY: return UsbStatus::Busy;
    case LIBUSB_ERROR_NOT_FOUND: return UsbStatus::NotFound;
    case LIBUSB_ERROR_OVERFLOW: return UsbStatus::Overflow;
    case LIBUSB_ERROR_INVALID_PARAM: return UsbStatus::InvalidParam;
    case LIBUSB_ERROR_NOT_SUPPORTED: return UsbStatus::NotSupported;
    default: return UsbStatus::IoError;  // IO, INTERRUPTED, NO_MEM, OTHER
    }
}

// Each call creates a context of its own. A null return means libusb could not be initialised; the
// reason is not passed on.
std::shared_ptr<usbfn::UsbTransport> makeLibusbTransport(const LibusbOptions& options) {
    return makeTransport(options, nullptr);
}

std::shared_ptr<usbfn::UsbTransport> libusbTransport() {
    // Initialised once, even if several threads call at the same time. A failure is kept as well:
    // later calls return null without another attempt or a second message.
    static const std::shared_ptr<usbfn::UsbTransport> transport = [] {
        int error = 0;
        auto made = makeTransport(LibusbOptions{}, &error);
        if (!made) diagnostics::sayf("jbx4700: libusb cannot be initialised: %s", libusb_error_name(error));
        return made;
    }();
    return transport;
}

}  // namespace usbhost
