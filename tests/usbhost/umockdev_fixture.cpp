/*
 * Presents simulated USB devices to libusb through a umockdev test bed: every plugged device gets
 * a sysfs record and a device node, and the usbfs ioctls made on a device's node are turned into
 * calls on its model. The bus side keeps track of what is plugged and of addresses, and can follow
 * the simulated bus; the per-device side keeps claims, URBs and a log of requests. Where both
 * locks are needed, the bus lock is taken before the device lock. The process must have been
 * started with umockdev's preload library, so `runUnderUmockdev` has to run before the bus is
 * first used.
 */
#include "umockdev_fixture.h"

#include "simboard/microcontroller.h"

#include <sys/ioctl.h>
#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace usbtest {

using simboard::SimDevice;
using usbfn::SetupPacket;
using usbfn::UsbStatus;

namespace {

// Lets a unique_ptr own one GObject reference, so each early return in the ioctl code gives back
// what it had resolved.
struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
using Data = std::unique_ptr<UMockdevIoctlData, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Cuts the text at 511 characters. Parts that can grow long, such as the descriptor dump and the
// sysfs path, are therefore appended as strings and not formatted here.
std::string format(const char* pattern, ...) {
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

struct Port {
    uint8_t bus = 0;
    std::vector<uint8_t> ports;
    // Bus 1 with ports {2, 3} gives "1-2.3", the form the kernel uses for names in sysfs.
    std::string name() const {
        std::string text = std::to_string(bus);
        for (size_t i = 0; i < ports.size(); ++i) text += (i ? "." : "-") + std::to_string(ports[i]);
        return text;
    }
};

// "B-P" or "B-P.P...", every number 1 to 255; at most 7 tiers of ports.
std::optional<Port> parsePort(const std::string& text) {
    Port port;
    size_t dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    // The limit of three digits keeps stoi from overflowing; "0", "256" and an empty part are
    // refused. Leading zeros pass and vanish: "1-01" is the port named "1-1", which is why plug()
    // returns the name it settled on.
    auto number = [](const std::string& part) -> std::optional<uint8_t> {
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) return std::nullopt;
        int v = std::stoi(part);
        if (v < 1 || v > 255) return std::nullopt;
        return static_cast<uint8_t>(v);
    };
    auto bus = number(text.substr(0, dash));
    if (!bus) return std::nullopt;
    port.bus = *bus;
    size_t start = dash + 1;
    // For "1-2.3" the first turn takes "2" up to the dot and the second takes "3" and ends. A
    // trailing dot, or nothing after the dash, leaves an empty part and fails.
    while (true) {
        size_t dot = text.find('.', start);
        auto p = number(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (!p) return std::nullopt;
        port.ports.push_back(*p);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (port.ports.size() > 7) return std::nullopt;
    return port;
}

// Gives positive numbers, as ioctl completion takes them; the status field of a URB needs them
// negated.
int errnoFor(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok: return 0;
    case UsbStatus::Stall: return EPIPE;
    case UsbStatus::NoDevice: return ENODEV;
    case UsbStatus::Overflow: return EOVERFLOW;
    case UsbStatus::Timeout: return ETIMEDOUT;
    case UsbStatus::Busy: return EBUSY;
    case UsbStatus::InvalidParam: return EINVAL;
    case UsbStatus::NotSupported: return ENOTTY;
    default: return EPROTO;  // the controller's "protocol error" for whatever else went wrong on the wire
    }
}

// The device descriptor and every configuration set, read as the kernel reads them at enumeration.
std::optional<std::vector<uint8_t>> readDescriptors(SimDevice& model) {
    // As large as the 16-bit wLength can ask for, so no descriptor set can be announced that does
    // not fit.
    std::vector<uint8_t> buffer(65535);
    size_t got = 0;
    // A standard GET_DESCRIPTOR request: type 1 (device) in the high byte of wValue, index 0 in
    // the low byte, 18 bytes long.
    SetupPacket setup{0x80, 6, 0x0100, 0, 18};
    if (model.control(setup, buffer.data(), &got) != UsbStatus::Ok || got < 18) return std::nullopt;
    std::vector<uint8_t> all(buffer.begin(), buffer.begin() + 18);
    const uint8_t configurations = all[17];
    // The count is the last byte of the device descriptor. With 0 the result is just these 18
    // bytes, and add() then counts no interfaces.
    for (uint8_t index = 0; index < configurations; ++index) {
        setup = {0x80, 6, static_cast<uint16_t>(0x0200 | index), 0, 9};
        if (model.control(setup, buffer.data(), &got) != UsbStatus::Ok || got < 9) {
            // A model that gives its device descriptor only: the default configuration a chip presents
            // before its firmware runs, one vendor interface without endpoints.
            const uint8_t fallback[] = {9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
            all.insert(all.end(), std::begin(fallback), std::end(fallback));
            continue;
        }
        // The 9-byte header read first carries the length of the whole set in bytes 2 and 3, low
        // byte first: 0x19 0x00 asks for 25 bytes in the second read.
        setup.wLength = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
        if (setup.wLength < 9 || model.control(setup, buffer.data(), &got) != UsbStatus::Ok || got < 9)
            return std::nullopt;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    }
    return all;
}

// What a plain hub presents, for the tiers of ports between the root and a nested device.
std::vector<uint8_t> hubDescriptors() {
    // The total length of 25 in the second row must stay the sum of the three rows from there on:
    // 9 for the configuration, 9 for the interface and 7 for the endpoint.
    return {18, 1, 0x00, 0x02, 9, 0, 1, 64, 0x00, 0x00, 0x09, 0x00, 0x00, 0x01, 0, 0, 0, 1,
            9,  2, 25,   0,    1, 1, 0, 0xE0, 0,
            9,  4, 0,    0,    1, 9, 0, 0,    0,
            7,  5, 0x81, 3,    1, 0, 12};
}

}  // namespace

// ---- one emulated device ----

struct EmulatedBus::Device {
    Port port;
    std::string location;
    std::string sysPath;  // "/sys/devices/..."
    std::string node;     // "/dev/bus/usb/BBB/DDD"
    uint8_t address = 0;
    // A hub has no model and no handler. It exists only as a record in sysfs, and the public
    // lookups treat it as no device.
    bool hub = false;
    std::shared_ptr<SimDevice> model;
    UMockdevIoctlBase* handler = nullptr;
    // Taken from the configuration descriptor by add(); claims for numbers from this count upwards
    // are refused.
    uint8_t interfaces = 1;

    // What belongs to one open file of the node, as in the kernel: its URBs and its claims.
    struct Connection {
        std::deque<UMockdevIoctlData*> reapable;  // owned references, in completion order
        std::vector<UMockdevIoctlData*> pending;  // owned references, never answered until discarded
        // Bit n is set while this open file holds interface n.
        uint32_t claimed = 0;
        ~Connection() {
            for (auto* urb : reapable) g_object_unref(urb);
            for (auto* urb : pending) g_object_unref(urb);
        }
    };

    mutable std::mutex mutex;  // what follows; never held while the model is called
    bool gone = false;
    // Endpoint addresses whose URBs are to stay unanswered; 0 stands for control transfers.
    std::set<uint8_t> held;
    // An entry appears with the first request that needs one and goes when the file is closed.
    std::map<UMockdevIoctlClient*, std::unique_ptr<Connection>> connections;
    std::vector<std::string> log;

    ~Device() {
        if (handler) g_object_unref(handler);
    }

    // The caller must hold `mutex`. The reference stays valid while other connections are added,
    // since the map owns each one through a pointer.
    Connection& connection(UMockdevIoctlClient* client) {
        auto& c = connections[client];
        if (!c) c = std::make_unique<Connection>();
        return *c;
    }
    bool claimedByOther(UMockdevIoctlClient* client, uint32_t number) const {
        for (const auto& [owner, c] : connections)
            if (owner != client && (c->claimed & (1u << number))) return true;
        return false;
    }
    // The file was closed: its claims and URBs go with it.
    void vanished(UMockdevIoctlClient* client) {
        std::lock_guard lock(mutex);
        connections.erase(client);
    }

    // Takes the lock itself, and the mutex is not recursive: code that already holds it has to
    // append to `log` directly.
    void note(std::string entry) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }

    // Runs on umockdev's worker thread, one request at a time per test bed.
    void handle(UMockdevIoctlClient* client) {
        // Each request must be completed once, so every path below ends in `finish` or `fail`, or
        // passes that duty on to submit().
        const unsigned long request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        auto finish = [&](long result, int error) { umockdev_ioctl_client_complete(client, result, error); };
        auto fail = [&](int error) { finish(-1, error); };
        // Follows the argument as a pointer to four bytes in the client; an empty result means the
        // memory could not be read and becomes EFAULT.
        auto u32 = [&]() -> std::optional<uint32_t> {
            Data d(umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr));
            if (!d) return std::nullopt;
            uint32_t v;
            std::memcpy(&v, d->data, sizeof v);
            return v;
        };

        const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
        {
            std::lock_guard lock(mutex);
            // Reaping and discarding still work after the device has left, as the
            // REAP_AFTER_DISCONNECT capability promises; otherwise a client could not collect the
            // URBs that leave() finished.
            if (gone && !reaping && request != USBDEVFS_DISCARDURB) {
                log.push_back(format("ioctl %lu on a device that is gone", _IOC_NR(request)));
                return fail(ENODEV);
            }
        }

        switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            // What a current kernel on an xHCI controller offers: one URB per transfer of any length.
            Data d(umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr));
            if (!d) return fail(EFAULT);
            const uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            std::memcpy(d->data, &caps, sizeof caps);
            note("GET_CAPABILITIES");
            return finish(0, 0);
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            auto number = u32();
            if (!number) return fail(EFAULT);
            const bool claim = request == USBDEVFS_CLAIMINTERFACE;
            std::lock_guard lock(mutex);
            log.push_back(format("%s %u", claim ? "CLAIMINTERFACE" : "RELEASEINTERFACE", *number));
            // Checked before the number is used as a shift count below. With one interface, number
            // 0 is accepted and number 1 gets EINVAL.
            if (*number >= interfaces) return fail(EINVAL);
            Connection& c = connection(client);
            // Only a claim by another open file is in the way; claiming the same interface twice
            // through one file succeeds. Releasing one that this file does not hold is an error.
            if (claim && claimedByOther(client, *number)) return fail(EBUSY);
            if (!claim && !(c.claimed & (1u << *number))) return fail(EINVAL);
            if (claim) c.claimed |= 1u << *number;
            else c.claimed &= ~(1u << *number);
            return finish(0, 0);
        }
        // With no kernel driver bound there is nothing to detach, so this is a plain claim; the
        // driver name and flags in the structure are not looked at.
        case USBDEVFS_DISCONNECT_CLAIM: {
            Data d(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr));
            if (!d) return fail(EFAULT);
            const uint32_t number = reinterpret_cast<usbdevfs_disconnect_claim*>(d->data)->interface;
            std::lock_guard lock(mutex);
            log.push_back(format("DISCONNECT_CLAIM %u", number));
            if (number >= interfaces) return fail(EINVAL);
            if (claimedByOther(client, number)) return fail(EBUSY);
            connection(client).claimed |= 1u << number;
            return finish(0, 0);
        }
        case USBDEVFS_GETDRIVER:
            note("GETDRIVER");
            return fail(ENODATA);  // no kernel driver is bound to a board's interface
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_RESETEP:
            // Logged and accepted without telling the model.
            note(format("ioctl %lu", _IOC_NR(request)));
            return finish(0, 0);
        case USBDEVFS_CLEAR_HALT: {
            auto endpoint = u32();
            if (!endpoint) return fail(EFAULT);
            note(format("CLEAR_HALT %u", *endpoint));
            // The model is called without the lock, as in the other requests that reach it: it may
            // leave the bus during the call, and leave() takes that lock.
            const int error = errnoFor(model->clearHalt(static_cast<uint8_t>(*endpoint)));
            return error ? fail(error) : finish(0, 0);
        }
        case USBDEVFS_RESET: {
            note("RESET");
            const int error = errnoFor(model->resetDevice());
            return error ? fail(error) : finish(0, 0);
        }
        case USBDEVFS_CONTROL: {
            Data d(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr));
            if (!d) return fail(EFAULT);
            auto* transfer = reinterpret_cast<usbdevfs_ctrltransfer*>(d->data);
            SetupPacket setup{transfer->bRequestType, transfer->bRequest, transfer->wValue, transfer->wIndex,
                              transfer->wLength};
            // Logged before the model is called, so a request that fails or makes the device leave
            // is in the log too.
            note(format("CONTROL %02x %02x", setup.bmRequestType, setup.bRequest));
            Data buffer;
            if (setup.wLength) {
                // The structure holds a pointer to the data, so a second resolve follows it. With
                // wLength 0 there is nothing to follow, and the model gets a null buffer.
                buffer.reset(umockdev_ioctl_data_resolve(d.get(), offsetof(usbdevfs_ctrltransfer, data),
                                                         setup.wLength, nullptr));
                if (!buffer) return fail(EFAULT);
            }
            size_t got = 0;
            const UsbStatus status = model->control(setup, buffer ? buffer->data : nullptr, &got);
            const int error = errnoFor(status);
            // On success the ioctl's result is the number of bytes transferred, as usbfs returns
            // it for a synchronous control transfer.
            return error ? fail(error) : finish(static_cast<long>(got), 0);
        }
        case USBDEVFS_SUBMITURB:
            return submit(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            UMockdevIoctlData* urb = nullptr;
            bool isGone;
            {
                std::lock_guard lock(mutex);
                // Read under the same lock as the queue. URBs still queued are handed out first
                // even if the device has gone; ENODEV comes only once the queue is empty.
                isGone = gone;
                auto& reapable = connection(client).reapable;
                if (!reapable.empty()) {
                    urb = reapable.front();
                    reapable.pop_front();
                }
            }
            // Nothing to reap: libusb polls again (the node is a plain file, always "ready").
            if (!urb) return fail(isGone ? ENODEV : EAGAIN);
            // Takes over the reference that the queue held. It lives to the end of the block, so
            // the URB is still there while the request is completed.
            Data owned(urb);
            Data slot(umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr));
            if (!slot) return fail(EFAULT);
            // Hands the client the address of its own URB structure, by which it recognises the
            // finished transfer.
            umockdev_ioctl_data_set_ptr(slot.get(), 0, urb);
            return finish(0, 0);
        }
        case USBDEVFS_DISCARDURB: {
            // Here the argument is itself the URB's address in the client and is not followed. It
            // is matched against the address noted when the URB was submitted.
            gulong urbAddress = 0;
            std::memcpy(&urbAddress, arg->data, std::min<size_t>(sizeof urbAddress, size_t(arg->data_len)));
            std::lock_guard lock(mutex);
            Connection& c = connection(client);
            auto& pending = c.pending;
            auto it = std::find_if(pending.begin(), pending.end(),
                                   [&](UMockdevIoctlData* urb) { return urb->client_addr == urbAddress; });
            log.push_back("DISCARDURB");
            // A URB that has already completed is no longer pending and gives EINVAL; it waits in
            // `reapable` with its real result.
            if (it == pending.end()) return fail(EINVAL);
            auto* raw = reinterpret_cast<usbdevfs_urb*>((*it)->data);
            raw->status = -ENOENT;  // what a cancelled URB reports when it is reaped
            raw->actual_length = 0;
            // Cancelling only moves the URB, and its reference, to the finished ones; the client
            // still has to reap it. The push comes first because the erase invalidates `it`.
            c.reapable.push_back(*it);
            pending.erase(it);
            return finish(0, 0);
        }
        default:
            note(format("ioctl %lu (not served)", _IOC_NR(request)));
            return fail(ENOTTY);
        }
    }

    // The ioctl's own result says only whether the URB was accepted. How the transfer ended goes
    // into the URB, which lands in `reapable` when the model has answered and in `pending` when it
    // is to stay open.
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        auto finish = [&](long result, int error) { umockdev_ioctl_client_complete(client, result, error); };
        Data urbData(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr));
        if (!urbData) return finish(-1, EFAULT);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        // Must come before the casts to size_t, which would turn a negative length into a huge
        // one.
        if (urb->buffer_length < 0) return finish(-1, EINVAL);
        Data buffer;
        if (urb->buffer_length > 0) {
            buffer.reset(umockdev_ioctl_data_resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                                     size_t(urb->buffer_length), nullptr));
            if (!buffer) return finish(-1, EFAULT);
        }
        uint8_t* bytes = buffer ? buffer->data : nullptr;
        const uint8_t endpoint = urb->endpoint;

        std::string entry;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // A control URB's buffer starts with the 8-byte setup packet. The check also ensures
            // that `bytes` is not null before it is read in the next line.
            if (urb->buffer_length < 8) return finish(-1, EINVAL);
            entry = format("SUBMITURB control %02x %02x", bytes[0], bytes[1]);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
            entry = format("SUBMITURB bulk %02x %d", endpoint, urb->buffer_length);
        } else {
            note(format("SUBMITURB type %u (not served)", urb->type));
            return finish(-1, EINVAL);
        }

        bool hold;
        {
            std::lock_guard lock(mutex);
            log.push_back(entry);
            // All control URBs are looked up under endpoint 0, whatever their endpoint field says.
            // Bulk URBs towards the host are kept even when nothing is held.
            hold = held.count(urb->type == USBDEVFS_URB_TYPE_CONTROL ? 0 : endpoint) != 0 ||
                   (urb->type == USBDEVFS_URB_TYPE_BULK && (endpoint & 0x80));  // a board never sends
            if (hold) {
                // release() passes the reference to the list; from here on the connection must
                // free it or pass it on.
                connection(client).pending.push_back(urbData.release());
                return finish(0, 0);
            }
        }

        // The lock is free again from here until the model has answered, since the call may remove
        // this very device from the bus.
        UsbStatus status;
        size_t got = 0;
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // wValue, wIndex and wLength are little-endian in the packet: bytes 0x34 0x12 give
            // 0x1234.
            SetupPacket setup{bytes[0], bytes[1], static_cast<uint16_t>(bytes[2] | bytes[3] << 8),
                              static_cast<uint16_t>(bytes[4] | bytes[5] << 8),
                              static_cast<uint16_t>(bytes[6] | bytes[7] << 8)};
            // The data stage must fit behind the setup packet: a buffer of 72 bytes allows a
            // wLength of up to 64. The subtraction cannot wrap, because shorter buffers were
            // refused above.
            if (setup.wLength > size_t(urb->buffer_length) - 8) return finish(-1, EINVAL);
            status = model->control(setup, bytes + 8, &got);
        } else {
            status = model->bulkOut(endpoint, bytes, size_t(urb->buffer_length), &got);
        }

        std::lock_guard lock(mutex);
        if (status == UsbStatus::Timeout) {
            // The device did not answer: the URB stays on the wire until it is cancelled.
            connection(client).pending.push_back(urbData.release());
            return finish(0, 0);
        }
        // usbfs reports a URB's outcome as a negative errno, so a stall becomes -EPIPE. The ioctl
        // itself still succeeds.
        urb->status = -errnoFor(status);
        // For a control transfer this counts the data stage only, without the 8 setup bytes.
        urb->actual_length = static_cast<int>(got);
        connection(client).reapable.push_back(urbData.release());
        finish(0, 0);
    }

    // The device left: what is still on the wire ends as on a disconnect.
    void leave() {
        std::lock_guard lock(mutex);
        // Set under the same lock that moves the URBs. Those already finished keep their results;
        // only pending ones end with ESHUTDOWN.
        gone = true;
        for (auto& [client, c] : connections) {
            for (auto* urb : c->pending) {
                auto* raw = reinterpret_cast<usbdevfs_urb*>(urb->data);
                raw->status = -ESHUTDOWN;
                raw->actual_length = 0;
                c->reapable.push_back(urb);
            }
            c->pending.clear();
        }
    }
};

namespace {

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    static_cast<EmulatedBus::Device*>(user)->handle(client);
    // TRUE tells umockdev that the request has been dealt with here.
    return TRUE;
}

void onClientVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    // `user` is a bare pointer to the device, valid because the bus keeps a removed device in
    // `retired` while its handler is still attached.
    static_cast<EmulatedBus::Device*>(user)->vanished(client);
}

}  // namespace

// ---- the bus ----

struct EmulatedBus::Impl {
    UMockdevTestbed* testbed = nullptr;
    // Directory that stands in for "/" in the test bed; a node's real file is this path followed
    // by the node's name.
    std::string root;

    // Recursive: a model may re-plug itself through the simulated bus while this bus plugs it.
    mutable std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Device>> present;  // devices and hubs, in plug order
    // Devices gone whose node may still be open somewhere; their handlers stay attached (answering
    // ENODEV) until their address is given to another device.
    std::vector<std::shared_ptr<Device>> retired;
    // By bus number. It outlives unplugging and clear(), so a device that is plugged again gets a
    // new address, as on a real bus.
    std::map<uint8_t, uint8_t> lastAddress;

    // Needed besides the subscription: a notification already under way when clear() runs finds
    // this false and changes nothing.
    bool mirroring = false;
    // Hears the simulated bus change. Dropped only with `mutex` released: dropping it waits for a
    // call under way, which takes the lock.
    std::unique_ptr<usbfn::UsbSubscription> mirrorSubscription;
    // The device is remembered with its location so that another device in the same simulated slot
    // is noticed as a replacement.
    struct Mirror {
        std::string location;
        std::shared_ptr<SimDevice> device;
    };
    std::map<std::string, Mirror> mirrored;  // by simulated slot

    // The caller must hold `mutex`. Hubs are found as well.
    std::shared_ptr<Device> find(const std::string& location) const {
        for (const auto& d : present)
            if (d->location == location) return d;
        return nullptr;
    }

    uint8_t allocateAddress(uint8_t bus) {
        // Like the kernel: the next address after the last one given, wrapping past 127, skipping those
        // in use. Address 1 is the root hub's.
        uint8_t& last = lastAddress.try_emplace(bus, 1).first->second;
        // 126 tries cover addresses 2 to 127 once each. If all are taken the result is 0, which
        // add() treats as failure.
        for (int tries = 0; tries < 126; ++tries) {
            last = last >= 127 ? 2 : last + 1;
            bool used = std::any_of(present.begin(), present.end(),
                                    [&](const auto& d) { return d->port.bus == bus && d->address == last; });
            if (!used) return last;
        }
        return 0;
    }

    // For port 1-2.3 this gives "/devices/pci0000:00/0000:00:11.0/usb1/1-2/1-2.3", with one
    // directory for each tier.
    std::string sysPathFor(const Port& port) const {
        std::string path = format("/devices/pci0000:00/0000:00:%02x.0/usb%u", 0x10 + port.bus, port.bus);
        Port prefix{port.bus, {}};
        for (uint8_t p : port.ports) {
            prefix.ports.push_back(p);
            path += "/" + prefix.name();
        }
        return path;
    }

    // The caller must hold `mutex`, have checked that the port is free, and pass at least the 18
    // bytes of a device descriptor. A null result means that the device is not on the bus.
    std::shared_ptr<Device> add(const Port& port, std::shared_ptr<SimDevice> model,
                                const std::vector<uint8_t>& descriptors, int speed, bool hub) {
        const uint8_t address = allocateAddress(port.bus);
        if (!address) return nullptr;
        auto device = std::make_shared<Device>();
        device->port = port;
        device->location = port.name();
        device->address = address;
        device->hub = hub;
        device->model = std::move(model);
        device->node = format("/dev/bus/usb/%03u/%03u", port.bus, address);
        const std::string devpath = sysPathFor(port);
        device->sysPath = "/sys" + devpath;

        const uint8_t* d = descriptors.data();
        const uint16_t vendor = d[8] | d[9] << 8, product = d[10] | d[11] << 8, release = d[12] | d[13] << 8;
        // The configuration descriptor follows the 18 bytes of the device descriptor; its byte 4
        // is the number of interfaces and byte 5 the configuration value. Both count as 0 when the
        // device gave no configuration.
        const uint8_t configurationValue = descriptors.size() >= 18 + 9 ? d[18 + 5] : 0;
        device->interfaces = descriptors.size() >= 18 + 9 ? d[18 + 4] : 0;
        std::string portPath;
        for (size_t i = 0; i < port.ports.size(); ++i) portPath += (i ? "." : "") + std::to_string(port.ports[i]);

        std::string record;
        record += "P: " + devpath + "\n";
        record += format("N: bus/usb/%03u/%03u\n", port.bus, address);
        record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
        record += "E: DEVNAME=" + device->node + "\n";
        record += format("E: BUSNUM=%03u\nE: DEVNUM=%03u\n", port.bus, address);
        record += format("E: PRODUCT=%x/%x/%x\n", vendor, product, release);
        record += format("A: busnum=%u\nA: devnum=%u\nA: devpath=%s\n", port.bus, address, portPath.c_str());
        record += format("A: speed=%d\n", speed);
        record += format("A: idVendor=%04x\nA: idProduct=%04x\nA: bcdDevice=%04x\n", vendor, product, release);
        record += format("A: bDeviceClass=%02x\nA: bMaxPacketSize0=%u\nA: bNumConfigurations=%u\n", d[4], d[7], d[17]);
        record += format("A: bConfigurationValue=%u\n", configurationValue);
        // Linux numbers USB device nodes with major 189 and 128 minors per bus: bus 1 address 2 is
        // minor 1, and bus 2 address 5 is minor 132.
        record += format("A: dev=189:%u\n", (port.bus - 1) * 128 + address - 1);
        record += "H: descriptors=" + hex(descriptors) + "\n";

        // An address given out again: the handler of the device that had it goes first.
        auto stale = std::find_if(retired.begin(), retired.end(), [&](const auto& r) { return r->node == device->node; });
        if (stale != retired.end()) {
            umockdev_testbed_detach_ioctl(testbed, (*stale)->node.c_str(), nullptr);
            retired.erase(stale);
        }

        GError* raw = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, record.c_str(), &raw)) {
            std::unique_ptr<GError, GErrorFree> error(raw);
            std::fprintf(stderr, "emulated bus: cannot add %s: %s\n", device->location.c_str(), error->message);
            return nullptr;
        }
        if (!hub) {
            // Both signals are connected before the handler is attached to the node, so the first
            // request already finds its receiver.
            device->handler = umockdev_ioctl_base_new();
            g_signal_connect(device->handler, "handle-ioctl", G_CALLBACK(onIoctl), device.get());
            g_signal_connect(device->handler, "client-vanished", G_CALLBACK(onClientVanished), device.get());
            if (!umockdev_testbed_attach_ioctl(testbed, device->node.c_str(), device->handler, &raw)) {
                std::unique_ptr<GError, GErrorFree> error(raw);
                std::fprintf(stderr, "emulated bus: cannot serve %s: %s\n", device->node.c_str(), error->message);
                // Takes the record out again, so a device whose requests nobody would answer does
                // not stay visible.
                umockdev_testbed_remove_device(testbed, device->sysPath.c_str());
                return nullptr;
            }
        }
        present.push_back(device);
        return device;
    }

    void remove(std::shared_ptr<Device> device) {  // a copy: the caller may hand in an element of present
        // Marked as gone before the removal is announced, so a client that reacts to the event
        // already gets ENODEV. The sysfs entry is deleted only after the event has gone out.
        device->leave();
        umockdev_testbed_uevent(testbed, device->sysPath.c_str(), "remove");
        umockdev_testbed_remove_device(testbed, device->sysPath.c_str());
        present.erase(std::remove(present.begin(), present.end(), device), present.end());
        if (!device->hub) retired.push_back(device);
    }

    // Hubs for every tier between the root and `port`.
    bool ensureHubs(const Port& port) {
        // For 1-2.3.4 this makes sure of 1-2 and 1-2.3; a device on a root port needs none. Hubs
        // stay when the device behind them is unplugged and serve the next one.
        for (size_t tier = 1; tier < port.ports.size(); ++tier) {
            Port hubPort{port.bus, {port.ports.begin(), port.ports.begin() + tier}};
            if (auto existing = find(hubPort.name())) {
                // An ordinary device already sits where a hub would have to be, so nothing can
                // hang below it.
                if (!existing->hub) return false;
                continue;
            }
            if (!add(hubPort, nullptr, hubDescriptors(), 480, true)) return false;
        }
        return true;
    }

    // Returns the location, or an empty string when the model is null, the port is malformed or
    // taken, or the device cannot be set up.
    std::string plug(std::shared_ptr<SimDevice> model, std::string location, PlugOptions options) {
        if (!model) return {};
        std::lock_guard lock(mutex);
        std::optional<Port> port;
        if (location.empty()) {
            // Takes the lowest free root port of bus 1. After 255 the counter wraps to 0, which
            // ends the search with no port.
            for (uint8_t p = 1; p != 0 && !port; ++p)
                if (!find(Port{1, {p}}.name())) port = Port{1, {p}};
        } else {
            port = parsePort(location);
        }
        if (!port || find(port->name()) || !ensureHubs(*port)) return {};
        auto descriptors = readDescriptors(*model);
        if (!descriptors) {
            std::fprintf(stderr, "emulated bus: the device for %s does not give its descriptors\n",
                         port->name().c_str());
            return {};
        }
        int speed = options.speedMbps;
        auto* simBoard = dynamic_cast<simboard::SimBoard*>(model.get());
        // A speed of 0 means automatic: 12 Mbit/s for a simulated board that is not high-speed,
        // 480 for everything else.
        if (speed == 0) speed = simBoard && !simBoard->highSpeed() ? 12 : 480;
        // The logs start empty, as on the simulated transport, which reads no descriptors at plug-in.
        if (simBoard) simBoard->clearRequests();
        if (auto* chip = dynamic_cast<simboard::Microcontroller*>(model.get())) chip->clearRequests();
        auto device = add(*port, std::move(model), *descriptors, speed, false);
        return device ? device->location : std::string();
    }

    // Compares the whole simulated bus with what was mirrored and ignores which event caused the
    // call, so it can run at any time and does nothing when both agree.
    void syncMirror() {
        std::lock_guard lock(mutex);
        if (!mirroring) return;
        auto& bus = simboard::SimBus::instance();
        std::map<std::string, std::shared_ptr<SimDevice>> now;
        for (const auto& info : bus.present())
            if (auto d = bus.device(info.location)) now[info.location] = d;
        for (auto it = mirrored.begin(); it != mirrored.end();) {
            auto there = now.find(it->first);
            if (there == now.end()) {
                if (auto d = find(it->second.location)) remove(d);
                it = mirrored.erase(it);
            } else if (there->second != it->second.device) {
                // The new device takes over the old one's port but gets a new address and node;
                // this is how a chip comes back as a board in the same place.
                if (auto d = find(it->second.location)) remove(d);
                it->second.device = there->second;
                // If the port cannot be filled again the entry is dropped, and the loop below then
                // tries the device on the first free port.
                if (plug(there->second, it->second.location, {}).empty()) it = mirrored.erase(it);
                else ++it;
            } else {
                ++it;
            }
        }
        for (const auto& [simLocation, d] : now) {
            if (mirrored.count(simLocation)) continue;
            std::string location = plug(d, {}, {});
            // A device that could not be plugged is not recorded, so the next change of the
            // simulated bus tries it again.
            if (!location.empty()) mirrored[simLocation] = {location, d};
        }
    }
};

EmulatedBus::EmulatedBus() : impl_(std::make_unique<Impl>()) {
    // The test bed sets UMOCKDEV_DIR, which the preload library follows from then on.
    impl_->testbed = umockdev_testbed_new();
    char* root = umockdev_testbed_get_root_dir(impl_->testbed);
    impl_->root = root;
    g_free(root);
}

EmulatedBus::~EmulatedBus() {
    // Has to come before the test bed is released: it ends the subscription, which holds a bare
    // pointer to `impl_`, and removes the devices through the test bed.
    clear();
    g_object_unref(impl_->testbed);
}

EmulatedBus& EmulatedBus::instance() {
    // One bus for the whole process, because the test bed is announced through an environment
    // variable that the process shares. Tests have to clear it between them.
    static EmulatedBus bus;
    return bus;
}

std::string EmulatedBus::plug(std::shared_ptr<SimDevice> device, std::string location, PlugOptions options) {
    return impl_->plug(std::move(device), std::move(location), options);
}

void EmulatedBus::unplug(const std::string& location) {
    std::lock_guard lock(impl_->mutex);
    // Unknown locations and hubs are left alone without an error.
    if (auto device = impl_->find(location); device && !device->hub) impl_->remove(device);
}

void EmulatedBus::replace(const std::string& location, std::shared_ptr<SimDevice> device, PlugOptions options) {
    // Held across both steps, so a mirrored device cannot take the port in between. unplug() and
    // plug() lock it again, which the recursive mutex allows.
    std::lock_guard lock(impl_->mutex);
    unplug(location);
    impl_->plug(std::move(device), location, options);
}

void EmulatedBus::clear() {
    // Declared outside the locked block, so the subscription moved into it is destroyed only after
    // the lock has been released.
    std::unique_ptr<usbfn::UsbSubscription> mirror;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->mirroring = false;
        mirror = std::move(impl_->mirrorSubscription);
        impl_->mirrored.clear();
        // Devices before the hubs they hang on: newest first.
        while (!impl_->present.empty()) impl_->remove(impl_->present.back());
    }
}

void EmulatedBus::mirrorSimBus() {
    // Subscribing before the first sync means that a change in between is not missed; at worst it
    // is looked at twice.
    auto subscription =
        simboard::SimBus::instance().subscribe([impl = impl_.get()](const usbfn::UsbEvent&) { impl->syncMirror(); });
    std::unique_ptr<usbfn::UsbSubscription> previous;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->mirroring = true;
        previous = std::exchange(impl_->mirrorSubscription, std::move(subscription));
    }
    // Ends an earlier subscription when mirroring is started a second time, outside the lock for
    // the same reason as in clear().
    previous.reset();
    // Brings over what was plugged before the subscription, for which no event will come.
    impl_->syncMirror();
}

std::string EmulatedBus::mirroredLocation(const std::string& simLocation) const {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->mirrored.find(simLocation);
    // Empty for a slot that is not mirrored, including one whose device could not be plugged here.
    return it == impl_->mirrored.end() ? std::string() : it->second.location;
}

std::shared_ptr<SimDevice> EmulatedBus::device(const std::string& location) const {
    std::lock_guard lock(impl_->mutex);
    auto d = impl_->find(location);
    return d ? d->model : nullptr;
}

std::string EmulatedBus::deviceNode(const std::string& location) const {
    std::lock_guard lock(impl_->mutex);
    auto d = impl_->find(location);
    return d ? d->node : std::string();
}

std::vector<std::string> EmulatedBus::locations() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& d : impl_->present)
        if (!d->hub) out.push_back(d->location);
    return out;
}

void EmulatedBus::holdTransfers(const std::string& location, uint8_t endpoint, bool hold) {
    std::lock_guard lock(impl_->mutex);
    auto d = impl_->find(location);
    if (!d) return;
    std::lock_guard deviceLock(d->mutex);
    // Ending the hold affects later URBs only; those already pending stay until they are discarded
    // or the device leaves.
    if (hold) d->held.insert(endpoint);
    else d->held.erase(endpoint);
}

void EmulatedBus::denyAccess(const std::string& location, bool deny) {
    std::lock_guard lock(impl_->mutex);
    auto d = impl_->find(location);
    // Mode 0 stops only processes that are subject to file permissions; root gets past it unless
    // WithoutRootFileAccess is in force.
    if (d) ::chmod((impl_->root + d->node).c_str(), deny ? 0 : 0644);
}

std::vector<std::string> EmulatedBus::ioctls(const std::string& location) const {
    std::lock_guard lock(impl_->mutex);
    auto d = impl_->find(location);
    if (!d) return {};
    std::lock_guard deviceLock(d->mutex);
    // Returns a copy made under the device lock, since umockdev's worker thread may be adding
    // entries.
    return d->log;
}

// ---- running under umockdev ----

namespace {

int findSanitizerRuntime(dl_phdr_info* info, size_t, void* out) {
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "libasan.so") || std::strstr(name, "libtsan.so"))) {
        *static_cast<std::string*>(out) = name;
        // A non-zero result ends the walk through the loaded libraries, so the first match is the
        // one used.
        return 1;
    }
    return 0;
}

}  // namespace

void runUnderUmockdev(int argc, char** argv) {
    (void)argc;
    const char* preload = std::getenv("LD_PRELOAD");
    // True in the re-executed process, which goes on with the tests from here; without this check
    // it would start itself again without end.
    if (preload && std::strstr(preload, "libumockdev-preload")) return;
    // A sanitizer runtime that is a shared library must come first in the list of loaded libraries.
    std::string runtime;
    dl_iterate_phdr(findSanitizerRuntime, &runtime);
    std::string list = runtime.empty() ? std::string() : runtime + ":";
    list += "libumockdev-preload.so.0";
    // Libraries the caller had asked for stay, at the end of the list.
    if (preload && *preload) list += std::string(":") + preload;
    ::setenv("LD_PRELOAD", list.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Reached only when execv fails, as it does not return on success.
    std::perror("cannot re-execute the test program under umockdev");
    std::_Exit(127);
}

// ---- without root's file access ----

namespace {

// Both capabilities have numbers below 32, so they lie in the first of the two words that capget
// fills.
constexpr uint32_t kFileOverride = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

WithoutRootFileAccess::WithoutRootFileAccess() {
    // Capabilities set through the system call apply to the calling thread only.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface carries 64 capabilities in two structures of 32 bits, so the
    // array needs both.
    __user_cap_data_struct data[2]{};
    // Without either capability there is nothing to drop: `dropped_` is left alone and the
    // destructor restores only when it is true.
    if (syscall(SYS_capget, &header, data) != 0 || !(data[0].effective & kFileOverride)) return;
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    // Only the effective set is reduced. The permitted set stays as it was, and that lets the
    // destructor raise the capabilities again.
    data[0].effective &= ~kFileOverride;
    dropped_ = syscall(SYS_capset, &header, data) == 0;
}

WithoutRootFileAccess::~WithoutRootFileAccess() {
    // The guard must end on the thread that created it, because the capabilities were dropped for
    // that thread alone.
    if (!dropped_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // Reads the current sets again so that only the effective one changes and the permitted and
    // inheritable ones are written back as they are.
    syscall(SYS_capget, &header, data);
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    syscall(SYS_capset, &header, data);
}

}  // namespace usbtest
