// The function driver's calls: device-interface enumeration, handles on boards and their pipes, the
// device-control codes and pipe writes, each translated onto USB requests of the transport seam.
#include "usbfn/usbfn.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/text.h"
#include "diagnostics/diagnostics.h"
#include "usbfn/protocol.h"

namespace usbfn {

// Callers must ask for this class to get boards from SetupDiGetClassDevs(), and interfacePathFor()
// ends each path with it. createFile() also looks for it to tell an absent board from a foreign
// path, so a changed value makes paths saved earlier unrecognisable.
const Guid DeviceInterfaceClassGuid{0x76ACE0DC, 0x902F, 0x4449, {0xB4, 0x05, 0xD7, 0x76, 0x8C, 0x1D, 0xC4, 0x8D}};

namespace {

constexpr uint32_t SPINT_ACTIVE = 1;
// These are sizes from the USB standard: a device descriptor is 18 bytes in full, while 9 bytes
// are just the fixed head of a configuration descriptor, whose interfaces and endpoints follow it.
// deviceIoControl() uses both as the smallest output buffer it accepts.
constexpr uint16_t kDeviceDescriptorBytes = 18;
constexpr uint16_t kConfigurationDescriptorBytes = 9;

// ---- text helpers ----

std::string hex(uint64_t value, int digits = 0) {
    // A 64-bit value needs at most 16 hex digits, so 24 bytes leave room for the terminator at the
    // widths used here. The width pads with zeros: hex(5, 2) gives "05", hex(5) gives "5".
    char buf[24];
    std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(value));
    return buf;
}

// Keeps observer lines short: an 18-byte device descriptor shows its first 16 bytes and then "
// ...", while 3 bytes read like "01 a0 ff".
std::string hexBytes(const uint8_t* data, size_t length) {
    std::string out;
    const size_t shown = std::min<size_t>(length, 16);
    for (size_t i = 0; i < shown; ++i) out += (i ? " " : "") + hex(data[i], 2);
    if (length > shown) out += " ...";
    return out;
}

// The class identity as interface paths spell it: lower case, with braces.
std::string guidText(const Guid& g) {
    return base::asciiLowerCopy(g.toString());
}

// Turns each byte into one UTF-16 unit without decoding, which is right for ASCII only. The
// callers pass hex digits and class identities.
std::u16string widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// ---- the observer ----

std::mutex observerMutex;
// Guarded by observerMutex. The separate atomic flag lets a call skip building its line, without
// taking the lock, when nobody listens.
std::function<void(const std::string&)> observer;
std::atomic<bool> observed{false};

// The callback is copied under the lock and run after it is released, so it may itself call the
// driver or setCallObserver() without a deadlock. A callback being replaced at that moment can
// therefore still receive one more line.
void report(const std::string& line) {
    std::function<void(const std::string&)> copy;
    {
        std::lock_guard lock(observerMutex);
        copy = observer;
    }
    if (copy) copy(line);
}

// On failure the number comes from GetLastError(), so this has to run before anything else changes
// the thread's last error. The detail is used on success only.
std::string outcome(bool ok, const std::string& detail) {
    return ok ? " -> ok" + (detail.empty() ? "" : " " + detail) : " -> error " + std::to_string(GetLastError());
}

// ---- handles and sets ----

// One board opened through the transport, shared by every handle on it and its pipes.
struct OpenedDevice {
    // Declared before the device because members are destroyed in reverse order: the device goes
    // first, while its transport still exists.
    std::shared_ptr<UsbTransport> transport;  // kept alive while the device is open
    std::unique_ptr<UsbDevice> device;
};

enum class Kind { Device, OutputPipe, InputPipe };

// The kind is fixed when the handle is opened. It decides whether writeFile() accepts the handle;
// deviceIoControl() does not look at it, so control codes work on pipe handles too.
struct HandleEntry {
    Kind kind;
    std::shared_ptr<OpenedDevice> opened;
};

struct InterfaceEntry {
    std::u16string path;
};

// A snapshot of the boards present when the set was made. It is filled before it enters the table
// and not changed afterwards, so the enumeration calls read it without a lock, and a board plugged
// in later appears only in a new set.
struct DevInfoSet {
    Guid classGuid;
    std::vector<InterfaceEntry> interfaces;
};

struct Tables {
    std::mutex mutex;
    // Values rise in steps of four (0x10, 0x14, 0x18) and are not handed out again after closing,
    // so a stale handle is reported as invalid instead of reaching someone else's board.
    intptr_t next = 0x10;  // handles and sets share the numbering, so neither passes for the other
    std::unordered_map<HANDLE, std::shared_ptr<HandleEntry>> handles;
    std::unordered_map<HDEVINFO, std::shared_ptr<DevInfoSet>> sets;
    // Weak, so this map does not keep a board open: the handles and the calls in progress do. The
    // raw transport pointer can serve as a key because a live OpenedDevice owns its transport,
    // which keeps that address from being reused.
    std::map<std::pair<const UsbTransport*, std::string>, std::weak_ptr<OpenedDevice>> opened;

    // The caller must hold the mutex, as the counter has no protection of its own.
    intptr_t allocate() {
        const intptr_t h = next;
        next += 4;
        return h;
    }
};

Tables& tables() {
    static Tables t;
    return t;
}

// Returns shared ownership, so the entry and its board outlive a CloseHandle() on another thread
// while a transfer is running. The lock covers the lookup only; slow USB traffic does not block
// other handles.
std::shared_ptr<HandleEntry> findHandle(HANDLE h) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.handles.find(h);
    return it == t.handles.end() ? nullptr : it->second;
}

std::shared_ptr<DevInfoSet> findSet(HDEVINFO h) {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.sets.find(h);
    return it == t.sets.end() ? nullptr : it->second;
}

// With succeed(), lets a call set the last error and return its result in one expression. Success
// also overwrites the last error, so an older failure does not linger.
bool fail(uint32_t code) {
    SetLastError(code);
    return false;
}

bool succeed() {
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool boardIds(const UsbDeviceInfo& info) {
    return info.vendorId == board::vendorId() && info.productId == board::productId();
}

// The version words the driver reports for itself: JBX_DRIVER_VERSION="major,minor,unreleased", else 1.0.0.
DriverVersion builtInVersion() {
    DriverVersion version{1, 0, 0};
    const char* text = std::getenv("JBX_DRIVER_VERSION");
    // An unset variable and an empty one both mean the default, without a warning.
    if (!text || !*text) return version;
    unsigned long words[3];
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        words[i] = std::strtoul(p, &end, 10);
        const char expected = i < 2 ? ',' : '\0';
        // A word needs at least one digit, the right character after it and a value up to 65535.
        // "2,5,17" gives 2, 5 and 17; "2,5" fails at the second word, where the text ends instead
        // of a comma. The minus sign is refused because strtoul accepts it and wraps the value
        // around.
        if (end == p || *end != expected || words[i] > 0xFFFF || *p == '-') {
            static std::atomic<bool> warned{false};
            // The flag is static, so a bad setting is reported once per process, however often the
            // version is asked for.
            if (!warned.exchange(true))
                diagnostics::sayf("usbfn: JBX_DRIVER_VERSION: '%s' is not major,minor,unreleased; using 1,0,0", text);
            return version;
        }
        // After the third word this points past the terminator, but the loop ends before it is
        // read.
        p = end + 1;
    }
    return {uint16_t(words[0]), uint16_t(words[1]), uint16_t(words[2])};
}

// Opens the board at `location` or joins the handles already open on it.
uint32_t openShared(const std::shared_ptr<UsbTransport>& transport, const std::string& location,
                    std::shared_ptr<OpenedDevice>* out) {
    // One open at a time, so two threads opening the same board share one device instead of racing
    // for its interface.
    static std::mutex openMutex;
    // Held across the whole open, which may be slow, while the table's mutex is taken only for
    // short lookups, so traffic on other boards goes on. The order is this lock first, then the
    // table's.
    std::lock_guard serial(openMutex);
    Tables& t = tables();
    const auto key = std::make_pair(static_cast<const UsbTransport*>(transport.get()), location);
    std::shared_ptr<OpenedDevice> opened;
    {
        std::lock_guard lock(t.mutex);
        // lock() gives null when the last handle on that board is gone, and the board is then
        // opened again below.
        if (auto it = t.opened.find(key); it != t.opened.end()) opened = it->second.lock();
    }
    // A board that left and came back at the same place is a new device: open it afresh.
    if (opened && !opened->device->attached()) opened.reset();
    // Handles from before a replug keep the old device and go on failing on it; only new ones get
    // the fresh device, which takes over the map entry.
    if (!opened) {
        std::unique_ptr<UsbDevice> device;
        const UsbStatus status = transport->open(location, &device);
        // The board was enumerated a moment ago, so either status means it has left since.
        // errorFromStatus() would turn NotFound into ERROR_FILE_NOT_FOUND, which createFile() uses
        // for paths that name nothing known.
        if (status == UsbStatus::NotFound || status == UsbStatus::NoDevice) return ERROR_DEVICE_NOT_CONNECTED;
        if (status != UsbStatus::Ok) return errorFromStatus(status);
        if (!device) return ERROR_GEN_FAILURE;
        opened = std::make_shared<OpenedDevice>(OpenedDevice{transport, std::move(device)});
        std::lock_guard lock(t.mutex);
        // Clearing dead entries at each fresh open keeps the map from growing as boards come and
        // go at different places.
        std::erase_if(t.opened, [](const auto& entry) { return entry.second.expired(); });
        t.opened[key] = opened;
    }
    *out = std::move(opened);
    return ERROR_SUCCESS;
}

// Does not parse the path: it builds the path of each board now present and looks for one that the
// given path starts with. What follows that prefix selects the board itself or one of its pipes.
// The last error is set on each way out.
HANDLE createFile(const std::u16string& path, uint32_t disposition) {
    auto failed = [](uint32_t code) {
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    };
    if (disposition != OPEN_EXISTING) return failed(ERROR_INVALID_PARAMETER);
    if (path.empty()) return failed(ERROR_PATH_NOT_FOUND);
    if (path.find(u'\0') != std::u16string::npos) return failed(ERROR_BAD_PATHNAME);

    const auto transport = currentTransport();
    for (const auto& info : transport->enumerate()) {
        if (!boardIds(info)) continue;
        const std::u16string base = interfacePathFor(info.vendorId, info.productId, info.location);
        // The location is followed by "#" and the class identity, so a board at "1-1" does not
        // match a path for "1-10" although its name is a prefix of the other.
        if (path.compare(0, base.size(), base) != 0) continue;
        const std::u16string rest = path.substr(base.size());
        Kind kind;
        // Nothing after the prefix means the board itself. "\PIPE00" is the pipe for writing and
        // "\PIPE01" the one for reading, the same order as the pipe indexes 0 and 1 of the control
        // codes.
        if (rest.empty()) kind = Kind::Device;
        else if (rest == u"\\PIPE00") kind = Kind::OutputPipe;
        else if (rest == u"\\PIPE01") kind = Kind::InputPipe;
        else return failed(ERROR_FILE_NOT_FOUND);  // no such pipe, e.g. a pipe name given twice

        std::shared_ptr<OpenedDevice> opened;
        if (const uint32_t error = openShared(transport, info.location, &opened); error != ERROR_SUCCESS)
            return failed(error);
        Tables& t = tables();
        // Taken only now because openShared() locks the same mutex, which is not recursive.
        std::lock_guard lock(t.mutex);
        const HANDLE h = t.allocate();
        t.handles[h] = std::make_shared<HandleEntry>(HandleEntry{kind, std::move(opened)});
        SetLastError(ERROR_SUCCESS);
        return h;
    }
    // An interface path of our class (or one of its pipes) whose board is not, or no longer, present.
    std::u16string device = path;
    // Cuts off a pipe name so that the class identity stands at the end, where the test below
    // expects it.
    for (const std::u16string pipe : {u"\\PIPE00", u"\\PIPE01"})
        if (device.size() > pipe.size() && device.compare(device.size() - pipe.size(), pipe.size(), pipe) == 0)
            device.resize(device.size() - pipe.size());
    const std::u16string lower = base::asciiLowerCopy(device);
    const std::u16string classPart = u"#" + widen(guidText(DeviceInterfaceClassGuid));
    // A path with the right start and end has the form of a board's path, so the caller hears that
    // the board is not connected. Other text gives ERROR_FILE_NOT_FOUND.
    if (lower.rfind(u"\\\\?\\usb#vid_", 0) == 0 && lower.size() > classPart.size() &&
        lower.compare(lower.size() - classPart.size(), classPart.size(), classPart) == 0)
        return failed(ERROR_DEVICE_NOT_CONNECTED);
    return failed(ERROR_FILE_NOT_FOUND);
}

bool writeFile(HANDLE handle, const void* data, uint32_t length, uint32_t* written) {
    if (written) *written = 0;
    const auto entry = findHandle(handle);
    // A handle on the board itself names no pipe, so it is as unfit for writing as an unknown one.
    // The input pipe is a valid handle used in the wrong direction and gets its own error.
    if (!entry || entry->kind == Kind::Device) return fail(ERROR_INVALID_HANDLE);
    if (entry->kind == Kind::InputPipe) return fail(ERROR_INVALID_FUNCTION);
    // Null data is accepted with a length of 0; the empty write then goes to the device like any
    // other.
    if (!data && length > 0) return fail(ERROR_INVALID_PARAMETER);
    size_t sent = 0;
    const UsbStatus status =
        entry->opened->device->bulkOut(board::kDataOutEndpoint, static_cast<const uint8_t*>(data), length, &sent);
    // On failure the count stays 0, even if the transport had sent part of the data.
    if (status != UsbStatus::Ok) return fail(errorFromStatus(status));
    // The count is capped at the requested length, so a caller that advances its pointer by it
    // stays inside its buffer.
    if (written) *written = static_cast<uint32_t>(std::min<size_t>(sent, length));
    return succeed();
}

// Has to list the same codes as the switch in deviceIoControl(): a code added only there is turned
// away before it gets that far.
bool knownCode(uint32_t code) {
    switch (code) {
    case IoctlReboot:
    case IoctlResetPipe:
    case IoctlAbortPipe:
    case IoctlGetDriverVersion:
    case IoctlIsDeviceAttached:
    case IoctlGetConfigDescriptor:
    case IoctlVendorRead:
    case IoctlVendorWrite:
    case IoctlGetDeviceDescriptor:
    case IoctlGetOtherSpeedConfigDescriptor: return true;
    }
    return false;
}

// Checks run from the handle to the code to the buffers, and then per code, so a bad request fails
// before any USB traffic. On failure the returned count is left alone; DeviceIoControl() starts it
// at 0.
bool deviceIoControl(HANDLE handle, uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                     uint32_t outLength, uint32_t* returned) {
    const auto entry = findHandle(handle);
    if (!entry) return fail(ERROR_INVALID_HANDLE);
    if (!knownCode(code)) return fail(ERROR_INVALID_PARAMETER);
    if ((!in && inLength > 0) || (!out && outLength > 0)) return fail(ERROR_INVALID_PARAMETER);
    UsbDevice& device = *entry->opened->device;
    // Common ending for the codes: a transport status becomes a last error, and the byte count is
    // stored only on success.
    auto result = [&](UsbStatus status, size_t count) {
        if (status != UsbStatus::Ok) return fail(errorFromStatus(status));
        if (returned) *returned = static_cast<uint32_t>(count);
        return succeed();
    };

    switch (code) {
    case IoctlReboot: return result(device.resetDevice(), 0);

    case IoctlResetPipe:
    case IoctlAbortPipe: {
        if (inLength < sizeof(uint32_t)) return fail(ERROR_INSUFFICIENT_BUFFER);
        uint32_t index;
        // Copied rather than read through a cast pointer, since the caller's buffer may not be
        // aligned for a 32-bit value.
        std::memcpy(&index, in, sizeof index);
        if (index > 1) return fail(ERROR_INVALID_PARAMETER);
        const uint8_t endpoint = index == 0 ? board::kDataOutEndpoint : board::kInEndpoint;
        // Both codes take the same index and differ only here: a reset clears the endpoint's halt,
        // an abort goes to abortEndpoint().
        return result(code == IoctlResetPipe ? device.clearHalt(endpoint) : device.abortEndpoint(endpoint), 0);
    }

    case IoctlGetDriverVersion: {
        // The answer is three 16-bit words, 6 bytes: major, minor, unreleased.
        if (outLength < 3 * sizeof(uint16_t)) return fail(ERROR_INSUFFICIENT_BUFFER);
        if (!device.attached()) return fail(ERROR_DEVICE_NOT_CONNECTED);
        // What the device reports comes first; the built-in version fills in when it reports none.
        const DriverVersion v = device.driverVersion().value_or(builtInVersion());
        const uint16_t words[3] = {v.major, v.minor, v.unreleased};
        std::memcpy(out, words, sizeof words);
        return result(UsbStatus::Ok, sizeof words);
    }

    case IoctlIsDeviceAttached: {
        if (outLength < sizeof(uint32_t)) return fail(ERROR_INSUFFICIENT_BUFFER);
        // A missing board is an answer here, not an error: the call succeeds and returns a 32-bit
        // 0. The board can thus be polled after it was unplugged.
        const uint32_t value = device.attached() ? 1 : 0;
        std::memcpy(out, &value, sizeof value);
        return result(UsbStatus::Ok, sizeof value);
    }

    case IoctlGetDeviceDescriptor:
    case IoctlGetConfigDescriptor:
    case IoctlGetOtherSpeedConfigDescriptor: {
        const bool deviceDescriptor = code == IoctlGetDeviceDescriptor;
        // Refused before any transfer: a device descriptor must fit whole, a configuration needs
        // room for at least its head, which tells the full length. A caller can ask with 9 bytes
        // first and then again with enough.
        const uint16_t least = deviceDescriptor ? kDeviceDescriptorBytes : kConfigurationDescriptorBytes;
        if (outLength < least) return fail(ERROR_INSUFFICIENT_BUFFER);
        const uint8_t type = deviceDescriptor ? board::kDescDevice
                             : code == IoctlGetConfigDescriptor ? board::kDescConfiguration
                                                                : board::kDescOtherSpeed;
        SetupPacket setup;
        setup.bmRequestType = board::kStandardIn;
        setup.bRequest = board::kGetDescriptor;
        // GET_DESCRIPTOR takes the type in the high byte and the index in the low one, so type 2
        // with index 0 is 0x0200.
        setup.wValue = uint16_t(type << 8);
        // The whole configuration set in one request, as much as the caller's buffer holds.
        setup.wLength = deviceDescriptor ? kDeviceDescriptorBytes : uint16_t(std::min<uint32_t>(outLength, 0xFFFF));
        // The transfer fills a buffer of its own, and only a successful one is copied out, so a
        // failed request leaves the caller's memory as it was.
        std::vector<uint8_t> buffer(setup.wLength);
        size_t count = 0;
        const UsbStatus status = device.controlTransfer(setup, buffer.data(), &count);
        // Caps the reported count at what was asked for, so the copy cannot run past either
        // buffer.
        count = std::min<size_t>(count, buffer.size());
        if (status == UsbStatus::Ok) std::memcpy(out, buffer.data(), count);
        return result(status, count);
    }

    case IoctlVendorWrite:
    case IoctlVendorRead: {
        // A packet has 2 or 3 bytes. Too few and too many give different errors: 1 byte is an
        // insufficient buffer, 4 bytes an invalid parameter.
        if (inLength < 2) return fail(ERROR_INSUFFICIENT_BUFFER);
        if (inLength > 3) return fail(ERROR_INVALID_PARAMETER);
        const bool read = code == IoctlVendorRead;
        // A read returns as many bytes as the packet has, so a 3-byte packet needs 3 bytes of
        // output.
        if (read && outLength < inLength) return fail(ERROR_INSUFFICIENT_BUFFER);
        // The packet is copied first: callers pass one buffer as both input and output.
        uint8_t packet[3] = {0, 0, 0};
        std::memcpy(packet, in, inLength);
        SetupPacket setup;
        setup.bmRequestType = read ? board::kVendorIn : board::kVendorOut;
        // The first byte is the request number; packetValue() forms wValue from the packet. The
        // length travels in wIndex, so the board can tell a 2-byte packet from a 3-byte one.
        setup.bRequest = packet[0];
        setup.wValue = board::packetValue(packet, inLength);
        setup.wIndex = uint16_t(inLength);
        // A write has no data stage, as its bytes already travel in the setup packet. That is also
        // why its result below is the packet length and not the transfer's count.
        setup.wLength = read ? uint16_t(inLength) : 0;
        uint8_t reply[3] = {0, 0, 0};
        size_t count = 0;
        const UsbStatus status = device.controlTransfer(setup, read ? reply : nullptr, &count);
        if (!read) return result(status, inLength);
        count = std::min<size_t>(count, inLength);
        if (status == UsbStatus::Ok) std::memcpy(out, reply, count);
        return result(status, count);
    }
    }
    // Reached only by a code that knownCode() accepts but no case handles.
    return fail(ERROR_INVALID_PARAMETER);
}

}  // namespace

// Access, sharing and flags change nothing here: a board is opened for reading and writing alike.
HANDLE CreateFile(const std::u16string& path, uint32_t /*access*/, uint32_t /*share*/, uint32_t disposition,
                  uint32_t /*flags*/) {
    const HANDLE h = createFile(path, disposition);
    // The observer is foreign code that may change the thread's last error, so the value is saved
    // before the report and put back after it. The other calls do the same.
    if (observed) {
        const uint32_t error = GetLastError();
        report("CreateFile " + automation::utf16ToUtf8(path) +
               (h == INVALID_HANDLE_VALUE ? " -> error " + std::to_string(error) : " -> handle 0x" + hex(h)));
        SetLastError(error);
    }
    return h;
}

bool CloseHandle(HANDLE handle) {
    std::shared_ptr<HandleEntry> entry;  // released after the table's lock
    {
        Tables& t = tables();
        std::lock_guard lock(t.mutex);
        // The entry is moved out and erased under the lock, so of two threads closing one handle
        // just one succeeds. The board itself closes when its last handle and the last call still
        // using it are gone.
        if (auto it = t.handles.find(handle); it != t.handles.end()) {
            entry = std::move(it->second);
            t.handles.erase(it);
        }
    }
    const bool ok = entry ? succeed() : fail(ERROR_INVALID_HANDLE);
    if (observed) {
        report("CloseHandle 0x" + hex(handle) + outcome(ok, ""));
        SetLastError(ok ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
    }
    return ok;
}

bool WriteFile(HANDLE handle, const void* data, uint32_t length, uint32_t* written) {
    // Counted locally because the caller may pass null, while the observer's line needs the number
    // either way.
    uint32_t count = 0;
    const bool ok = writeFile(handle, data, length, &count);
    if (written) *written = count;
    if (observed) {
        const uint32_t error = GetLastError();
        report("WriteFile 0x" + hex(handle) + " " + std::to_string(length) + outcome(ok, std::to_string(count)));
        SetLastError(error);
    }
    return ok;
}

bool DeviceIoControl(HANDLE handle, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
                     uint32_t* returned) {
    // The input is described before the call: input and output may be one buffer.
    std::string line;
    if (observed) {
        line = "DeviceIoControl 0x" + hex(handle) + " 0x" + hex(code) + " in " + std::to_string(inLength);
        if (in && inLength) line += ": " + hexBytes(static_cast<const uint8_t*>(in), inLength);
        line += " out " + std::to_string(outLength);
    }
    uint32_t count = 0;
    const bool ok = deviceIoControl(handle, code, static_cast<const uint8_t*>(in), inLength,
                                    static_cast<uint8_t*>(out), outLength, &count);
    if (returned) *returned = count;
    if (observed) {
        const uint32_t error = GetLastError();
        std::string detail = std::to_string(count);
        // Bytes are shown only for codes that read from the board, and only after success, when
        // the output buffer holds them. The other codes show just the count.
        if (ok && count && (code == IoctlVendorRead || code == IoctlGetDeviceDescriptor ||
                            code == IoctlGetConfigDescriptor || code == IoctlGetOtherSpeedConfigDescriptor))
            detail += ": " + hexBytes(static_cast<const uint8_t*>(out), count);
        report(line + outcome(ok, detail));
        SetLastError(error);
    }
    return ok;
}

namespace {

// Says once what was searched when no board is found (again only when that changes, and after a board
// was found meanwhile), and what may stand in the way.
void sayWhenNoBoard(const UsbTransport& transport, const std::vector<UsbDeviceInfo>& present, bool found) {
    // The last line said is shared by all threads, so repeated enumeration by a polling program
    // prints it once.
    static std::mutex saidMutex;
    static std::string said;
    auto ids = [](uint16_t vendor, uint16_t product) {
        char text[48];
        std::snprintf(text, sizeof text, "vendor id 0x%04X, product id 0x%04X", vendor, product);
        return std::string(text);
    };
    // Stays empty when a board was found. Storing the empty line forgets the old message, so the
    // next absence is announced again.
    std::string line;
    if (!found) {
        line = "usbfn: no board found on " + transport.name() + " (" + ids(board::vendorId(), board::productId()) + ")";
        for (const auto& info : present)
            if (info.vendorId == board::loaderVendorId() && info.productId == board::loaderProductId())
                line += "; an unprogrammed board is present at " + info.location + " (" + ids(info.vendorId, info.productId) + "): run jbx4700-loader to program it";
        const char* setting = std::getenv("JBX_USB_TRANSPORT");
        // The hint is left out when the simulated board is already selected.
        if (!setting || std::string(setting) != "sim") line += "; JBX_USB_TRANSPORT=sim selects the simulated board";
    }
    std::lock_guard lock(saidMutex);
    if (line == said) return;
    said = line;
    if (!line.empty()) diagnostics::say(line);
}

}  // namespace

// Another class, or a call without DIGCF_DEVICEINTERFACE, still gives a valid set, only an empty
// one. Each set stays in the table until SetupDiDestroyDeviceInfoList() is called on it.
HDEVINFO SetupDiGetClassDevs(const Guid* classGuid, uint32_t flags) {
    HDEVINFO result = INVALID_DEVINFO;
    size_t count = 0;
    if (!classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        auto set = std::make_shared<DevInfoSet>();
        set->classGuid = *classGuid;
        // Only present interfaces are known here, with or without DIGCF_PRESENT.
        if (*classGuid == DeviceInterfaceClassGuid && (flags & DIGCF_DEVICEINTERFACE)) {
            const auto transport = currentTransport();
            const auto present = transport->enumerate();
            for (const auto& info : present)
                if (boardIds(info))
                    set->interfaces.push_back({interfacePathFor(info.vendorId, info.productId, info.location)});
            sayWhenNoBoard(*transport, present, !set->interfaces.empty());
        }
        // Read before the set is moved into the table, since the pointer is empty afterwards. The
        // bus was enumerated above without the table's lock, so other calls did not wait for it.
        count = set->interfaces.size();
        Tables& t = tables();
        std::lock_guard lock(t.mutex);
        result = t.allocate();
        t.sets[result] = std::move(set);
        SetLastError(ERROR_SUCCESS);
    }
    if (observed) {
        const uint32_t error = GetLastError();
        report("SetupDiGetClassDevs " + (classGuid ? guidText(*classGuid) : std::string("(null)")) + " 0x" +
               hex(flags) +
               (result == INVALID_DEVINFO ? " -> error " + std::to_string(error)
                                          : " -> set 0x" + hex(result) + ", " + std::to_string(count) + " interfaces"));
        SetLastError(error);
    }
    return result;
}

// Callers raise the index from 0 until ERROR_NO_MORE_ITEMS ends the loop. An empty set gives that
// at index 0, and so does a class other than the one the set was made for.
bool SetupDiEnumDeviceInterfaces(HDEVINFO set, const Guid* classGuid, uint32_t index, DeviceInterfaceData* data) {
    bool ok = false;
    const auto s = findSet(set);
    if (!s) ok = fail(ERROR_INVALID_HANDLE);
    else if (!classGuid || !data || data->cbSize != sizeof(DeviceInterfaceData)) ok = fail(ERROR_INVALID_PARAMETER);
    else if (!(*classGuid == s->classGuid) || index >= s->interfaces.size()) ok = fail(ERROR_NO_MORE_ITEMS);
    else {
        data->interfaceClassGuid = *classGuid;
        data->flags = SPINT_ACTIVE;
        // One more than the index, so that 0 can mean a structure that was never filled: index 0
        // is stored as 1, and the detail call subtracts 1 again.
        data->reserved = uintptr_t(index) + 1;  // which interface of the set, for the detail fetch
        ok = succeed();
    }
    if (observed) {
        const uint32_t error = GetLastError();
        report("SetupDiEnumDeviceInterfaces 0x" + hex(set) + " " + std::to_string(index) + outcome(ok, ""));
        SetLastError(error);
    }
    return ok;
}

// Meant to be called twice: first with a null detail and size 0, which fails with
// ERROR_INSUFFICIENT_BUFFER but gives the required size, then with a buffer of that size and
// cbSize filled in.
bool SetupDiGetDeviceInterfaceDetail(HDEVINFO set, const DeviceInterfaceData* data, DeviceInterfaceDetailData* detail,
                                     uint32_t detailSize, uint32_t* requiredSize) {
    constexpr size_t kPathOffset = offsetof(DeviceInterfaceDetailData, devicePath);
    bool ok = false;
    uint32_t required = 0;
    const auto s = findSet(set);
    if (!s) {
        ok = fail(ERROR_INVALID_HANDLE);
    } else if (!data || data->reserved == 0 || data->reserved > s->interfaces.size()) {
        ok = fail(ERROR_INVALID_PARAMETER);
    } else {
        const std::u16string& path = s->interfaces[data->reserved - 1].path;
        // Bytes up to the path, then the path and its terminator at two bytes each. With an offset
        // of 4, a path of 80 units needs 4 + 81 * 2 = 166 bytes.
        required = static_cast<uint32_t>(kPathOffset + (path.size() + 1) * sizeof(char16_t));
        // Stored before the buffer is checked, so a call that fails on the buffer still tells the
        // size.
        if (requiredSize) *requiredSize = required;
        // The order matters: cbSize may be read only once the buffer is known to hold the fixed
        // part. The full size is compared last, so a wrong cbSize is reported even when the buffer
        // is also too short for the path.
        if (!detail) ok = fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
        else if (detailSize < kDetailFixedSize) ok = fail(ERROR_INSUFFICIENT_BUFFER);
        else if (detail->cbSize != kDetailFixedSize) ok = fail(ERROR_INVALID_PARAMETER);
        else if (detailSize < required) ok = fail(ERROR_INSUFFICIENT_BUFFER);
        else {
            // The path runs on past the declared one-element array into the caller's allocation.
            char* at = reinterpret_cast<char*>(detail) + kPathOffset;
            std::memcpy(at, path.data(), path.size() * sizeof(char16_t));
            std::memset(at + path.size() * sizeof(char16_t), 0, sizeof(char16_t));
            ok = succeed();
        }
    }
    if (observed) {
        const uint32_t error = GetLastError();
        report("SetupDiGetDeviceInterfaceDetail 0x" + hex(set) + " " + std::to_string(detailSize) +
               outcome(ok, "") + (required ? " (required " + std::to_string(required) + ")" : ""));
        SetLastError(error);
    }
    return ok;
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    bool found;
    {
        Tables& t = tables();
        std::lock_guard lock(t.mutex);
        // Only the list goes away. Handles opened from its paths have their own entries and stay
        // usable.
        found = t.sets.erase(set) > 0;
    }
    const bool ok = found ? succeed() : fail(ERROR_INVALID_HANDLE);
    if (observed) {
        const uint32_t error = GetLastError();
        report("SetupDiDestroyDeviceInfoList 0x" + hex(set) + outcome(ok, ""));
        SetLastError(error);
    }
    return ok;
}

void setCallObserver(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(observerMutex);
    // Flag and callback change under one lock. A call that sees the new flag early waits in
    // report() until the callback is in place. An empty callback switches reporting off.
    observed = static_cast<bool>(callback);
    observer = std::move(callback);
}

size_t openHandleCount() {
    Tables& t = tables();
    std::lock_guard lock(t.mutex);
    // Counts device information sets as well as handles: one open pipe and one set not yet
    // destroyed give 2.
    return t.handles.size() + t.sets.size();
}

std::u16string interfacePathFor(uint16_t vendorId, uint16_t productId, const std::string& location) {
    std::u16string path = u"\\\\?\\usb#vid_" + widen(hex(vendorId, 4)) + u"&pid_" + widen(hex(productId, 4)) + u"#";
    // Locations are ASCII (slot names, bus and port numbers); anything else would not survive as a path.
    for (unsigned char c : location) path += c < 0x80 ? char16_t(c) : u'_';
    return path + u"#" + widen(guidText(DeviceInterfaceClassGuid));
}

}  // namespace usbfn
