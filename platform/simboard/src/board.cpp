// The programmed board at USB level: descriptors, the vendor command protocol, frame memory and
// mirrors, EEPROM, status bytes, revisions, the request log, the trace file and injected faults.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"
#include "trace.h"

namespace simboard {
namespace {

// The whole record, while a test asks for it, and the last requests otherwise.
constexpr size_t kMaxLogEntries = 1000000;
// Both limits of the short log hold at once: 64 small requests fit, but of full-frame writes of
// 98,304 bytes only 10 fit into the 1,048,576 bytes.
constexpr size_t kRecentLogEntries = 64;
constexpr size_t kRecentLogBytes = size_t{1} << 20;
// A count and not a flag, so that nested or overlapping FullRequestRecord objects work. It is
// shared by all boards and atomic because each board reads it under its own lock, not under a
// common one.
std::atomic<int> fullRecords{0};
constexpr size_t kMaxLogBytes = size_t{64} << 20;
constexpr size_t kMaxEepromSize = 65536;  // the seek command carries a 16-bit address
constexpr uint8_t kAllBlocks = 0xFF;
constexpr uint8_t kErased = 0xFF;

// Multi-byte fields go low byte first, as USB has them: a vendor ID of 0x1234 becomes 0x34, 0x12.
std::vector<uint8_t> makeDeviceDescriptor(uint16_t vid, uint16_t pid) {
    return {18, board::kDescDevice,
            0x00, 0x02,                           // bcdUSB 2.00
            0x00, 0x00, 0x00,                     // class at interface level
            64,                                   // bMaxPacketSize0
            uint8_t(vid), uint8_t(vid >> 8),
            uint8_t(pid), uint8_t(pid >> 8),
            0x00, 0x01,                           // bcdDevice 1.00
            0, 0, 0,                              // no strings
            1};
}

// Configuration, interface and the two bulk endpoints: 9 + 9 + 7 + 7 = 32 bytes.
std::vector<uint8_t> makeConfigurationSet(uint8_t type, uint16_t packet) {
    // The third and fourth bytes are the total length of the whole set, so adding a descriptor
    // means changing the 32. The 50 counts units of 2 mA. A packet size of 512 is stored as 0x00,
    // 0x02.
    return {9, type, 32, 0, 1, 1, 0, 0xC0, 50,                   // self powered, up to 100 mA from the bus
            9, 4, board::kInterfaceNumber, 0, 2, 0xFF, 0, 0, 0,  // vendor-specific interface, 2 endpoints
            7, 5, board::kDataOutEndpoint, 2, uint8_t(packet), uint8_t(packet >> 8), 0,
            7, 5, board::kInEndpoint, 2, uint8_t(packet), uint8_t(packet >> 8), 0};
}

std::vector<uint8_t> makeQualifier() { return {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0}; }

// A function-local static exists from the first call on, even when that call comes from another
// source's static initialiser.
std::mutex& traceMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

// The lock covers the whole process, because several boards may write to one path. A file that
// cannot be opened loses the line but never fails the request being traced.
void appendTrace(const std::string& path, const std::string& line) {
    std::lock_guard lock(traceMutex());
    // Guarded by the trace lock. One warning is given per process, whatever number of lines or
    // paths fail after it.
    static bool warned = false;
    // Opened per line so that boards and processes sharing the file interleave whole lines.
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    } else if (!warned) {
        warned = true;
        diagnostics::sayf("simboard: cannot append to the trace file %s", path.c_str());
    }
}

namespace {

// Takes the full endpoint address with its direction bit, not the bare endpoint number.
bool knownEndpoint(uint8_t ep) { return ep == 0 || ep == board::kDataOutEndpoint || ep == board::kInEndpoint; }

}  // namespace

// Everything a board remembers. The public methods take the mutex and then call the helpers below,
// which rely on it being held. The mutex is not recursive, so a helper that called a public method
// of the same board would deadlock.
struct SimBoard::State {
    mutable std::mutex mutex;
    BoardConfig config;
    std::string traceName = "board";

    std::deque<Request> log;
    size_t logBytes = 0;
    size_t dropped = 0;

    std::vector<uint8_t> memory = std::vector<uint8_t>(board::kFrameBytes, 0);
    std::vector<uint8_t> mirrors = std::vector<uint8_t>(board::kFrameBytes, 0);
    bool floating = false;
    uint8_t testPattern = 0;
    uint8_t eepromAddress = 0;
    // Wider than the 16-bit address because it may stand one past the last byte: after byte 65,535
    // of a full-size EEPROM it is 65,536, which makes the next read or write stall instead of
    // wrapping to address 0.
    size_t eepromPointer = 0;
    std::vector<uint8_t> eeprom;
    uint8_t hardwareRev = 0;
    uint16_t firmwareRev = 0;
    int resets = 0;
    uint8_t configuration = 1;
    uint8_t deviceStatus = 0;
    uint8_t vendorStatus = 0;
    // Keyed by endpoint number without the direction bit.
    std::map<uint8_t, uint8_t> endpointStatus;
    std::vector<uint8_t> deviceDescriptor, configurationSet, otherSpeedSet;

    // Pending load: where the next bulk bytes go.
    enum class Load { None, Block, Frame } load = Load::None;
    // These three mean something only while a load is pending. During that time loadOffset stays
    // below the size the load expects.
    bool loadThenReset = false;
    int loadBlock = 0;
    size_t loadOffset = 0;

    // The opcode is an int so that -1, for any command, cannot collide with a real opcode of 0 to
    // 255.
    struct CommandFault { int opcode; int remaining; UsbStatus status; };
    std::vector<CommandFault> commandFaults;
    // A half-open range of absolute write numbers, counted like bulkWrites.
    struct DataFault { uint64_t first, end; UsbStatus status; };
    std::vector<DataFault> dataFaults;
    // Counts the writes that reached the data endpoint since construction, failed ones included.
    // Clearing the log or a reset does not restart it, so armed data faults keep their place.
    uint64_t bulkWrites = 0;
    std::set<uint8_t> halted;
    bool failDescriptors = false;
    std::optional<usbfn::DriverVersion> driverVersion;
    // Held as signed values so that -1 never equals a pointer position.
    long failWriteAt = -1, failReadAt = -1;

    // Traces the request before trimming, so the file also gets what the log drops. The oldest
    // entries go until both limits hold, and logBytes must follow each removal exactly. A single
    // request larger than the byte limit removes itself too, which is why the loop checks for an
    // empty log.
    void record(Request request) {
        if (!config.tracePath.empty()) appendTrace(config.tracePath, traceName + " " + request.describe());
        logBytes += request.data.size();
        log.push_back(std::move(request));
        const bool full = fullRecords.load() > 0;
        const size_t maxEntries = full ? kMaxLogEntries : kRecentLogEntries;
        const size_t maxBytes = full ? kMaxLogBytes : kRecentLogBytes;
        while (!log.empty() && (log.size() > maxEntries || logBytes > maxBytes)) {
            logBytes -= log.front().data.size();
            log.pop_front();
            ++dropped;
        }
    }

    // Copies frame memory to the mirrors for a run of blocks: first 2, count 1 covers bytes 12,288
    // to 18,431. Resetting even one block ends floating for the whole board. Callers must keep
    // first + count within 16, as nothing is checked here.
    void resetBlocks(int first, int count) {
        const size_t at = size_t(first) * board::kBlockBytes, n = size_t(count) * board::kBlockBytes;
        std::copy_n(memory.begin() + at, n, mirrors.begin() + at);
        floating = false;
    }
    void clearBlocks(int first, int count) {
        std::fill_n(memory.begin() + size_t(first) * board::kBlockBytes, size_t(count) * board::kBlockBytes, 0);
    }

    UsbStatus vendor(const SetupPacket& s, uint8_t* data, size_t* n);
    UsbStatus standard(const SetupPacket& s, uint8_t* data, size_t* n);
    void acceptData(const uint8_t* data, size_t length);
};

// Carries out one vendor command. Injected faults come first, then any pending load ends, then the
// command runs. On success n receives the length of the data stage; on a stall the caller sets it
// to 0.
UsbStatus SimBoard::State::vendor(const SetupPacket& s, uint8_t* data, size_t* n) {
    // The caller routes by the type bits alone, so a vendor request for another recipient gets
    // this far and stalls here.
    const bool in = s.bmRequestType == board::kVendorIn;
    if (!in && s.bmRequestType != board::kVendorOut) return UsbStatus::Stall;
    const uint8_t op = s.bRequest, arg1 = uint8_t(s.wValue), arg2 = uint8_t(s.wValue >> 8);

    // The first matching fault in the order they were armed decides, and each hit uses up one of
    // its count. Returning here leaves a pending load alone, so a failed command changes nothing
    // on the board. The erase invalidates the iterator, which is not used again before the return.
    for (auto it = commandFaults.begin(); it != commandFaults.end(); ++it) {
        if (it->opcode == -1 || it->opcode == op) {
            const UsbStatus status = it->status;
            if (--it->remaining <= 0) commandFaults.erase(it);
            return status;
        }
    }

    // Any command ends a load that still waits for data; the load commands start a new one below.
    load = Load::None;

    // Turns the block argument into a run of blocks: 5 gives first 5, count 1; 0xFF gives first 0,
    // count 16 where all blocks are allowed; 0x10 is refused.
    auto blockRange = [&](bool allowAll, int* first, int* count) {
        if (arg1 < board::kBlocks) { *first = arg1; *count = 1; return true; }
        if (allowAll && arg1 == kAllBlocks) { *first = 0; *count = board::kBlocks; return true; }
        return false;
    };
    // Starts as zeros, so a host asking for more bytes than a command fills reads zeros after
    // them. At most three bytes are answered: a wLength of 64 gives 3, a wLength of 1 gives only
    // the first.
    uint8_t reply[3] = {0, 0, 0};
    int first = 0, count = 0;

    if (!in) {
        switch (op) {
        case board::CmdLoadBlock:
        case board::CmdLoadAndResetBlock:
            // The earlier load has ended by now, so after a refused block number the bulk data
            // that follows is dropped and does not land in the old block.
            if (!blockRange(false, &first, &count)) return UsbStatus::Stall;
            load = Load::Block;
            loadBlock = first;
            loadOffset = 0;
            loadThenReset = op == board::CmdLoadAndResetBlock;
            break;
        case board::CmdLoadFrame:
        case board::CmdLoadResetFrame:
            load = Load::Frame;
            loadOffset = 0;
            loadThenReset = op == board::CmdLoadResetFrame;
            break;
        case board::CmdResetBlock:
            if (!blockRange(true, &first, &count)) return UsbStatus::Stall;
            resetBlocks(first, count);
            break;
        case board::CmdClearBlock:
            if (!blockRange(true, &first, &count)) return UsbStatus::Stall;
            clearBlocks(first, count);
            break;
        case board::CmdClearAndResetBlock:
            if (!blockRange(true, &first, &count)) return UsbStatus::Stall;
            // The clear must come first: the reset then copies the zeros to the mirrors.
            clearBlocks(first, count);
            resetBlocks(first, count);
            break;
        // Only the flag changes; the mirror bytes stay as they were.
        case board::CmdFloatMirrors: floating = true; break;
        case board::CmdSetEEPromAddress: eepromAddress = arg1; break;
        case board::CmdLoadTestPattern: testPattern = arg1; break;
        case board::CmdSetHardwareRev: hardwareRev = arg1; break;
        // A wValue of 0x3412 carries 0x12 in its low byte and 0x34 in its high byte, which selects
        // address 0x1234.
        case board::CmdEEPromSeek: {
            // Address high byte first, then the low byte.
            const size_t address = size_t(arg1) << 8 | arg2;
            // A refused seek leaves the pointer where it was.
            if (address >= eeprom.size()) return UsbStatus::Stall;
            eepromPointer = address;
            break;
        }
        case board::CmdEEPromWriteByte:
            // A stall does not advance the pointer, so the host can repeat the write at the same
            // position. A written version word shows in the reported revision only after
            // powerCycle().
            if (eepromPointer >= eeprom.size() || long(eepromPointer) == failWriteAt) return UsbStatus::Stall;
            eeprom[eepromPointer++] = arg1;
            break;
        default: return UsbStatus::Stall;
        }
        // A data stage, which the protocol does not use, is taken and ignored.
        *n = s.wLength;
        return UsbStatus::Ok;
    }

    switch (op) {
    case board::CmdGetDeviceStatus: reply[0] = deviceStatus; break;
    case board::CmdGetEndPointStatus: {
        auto it = endpointStatus.find(arg2);
        reply[0] = it == endpointStatus.end() ? 0 : it->second;
        break;
    }
    case board::CmdGetVendorStatus: reply[0] = vendorStatus; break;
    // A revision of 0x8103 is answered as 0x03, 0x81.
    case board::CmdGetFirmwareRev:
        reply[0] = uint8_t(firmwareRev);        // minor
        reply[1] = uint8_t(firmwareRev >> 8);   // major, bit 7 marks an unreleased build
        break;
    case board::CmdGetSpeedMode: reply[0] = config.highSpeed ? 1 : 0; break;
    case board::CmdGetEEPromAddress: reply[0] = eepromAddress; break;
    case board::CmdGetHardwareRev: reply[0] = hardwareRev; break;
    case board::CmdEEPromReadByte:
        if (eepromPointer >= eeprom.size() || long(eepromPointer) == failReadAt) return UsbStatus::Stall;
        reply[0] = eeprom[eepromPointer++];
        break;
    default: return UsbStatus::Stall;
    }
    *n = std::min<size_t>(s.wLength, sizeof reply);
    if (*n) std::memcpy(data, reply, *n);  // a request without a data stage may come without a buffer
    return UsbStatus::Ok;
}

// Answers the standard USB requests, chosen by the exact request type and so by direction and
// recipient. Requests without an answer leave n at the 0 the caller set.
UsbStatus SimBoard::State::standard(const SetupPacket& s, uint8_t* data, size_t* n) {
    // Cuts the answer to what the host asked for. Hosts commonly read the first 9 bytes of a
    // configuration, take the total of 32 from them and ask again.
    auto answer = [&](const std::vector<uint8_t>& bytes) {
        *n = std::min<size_t>(s.wLength, bytes.size());
        if (*n) std::memcpy(data, bytes.data(), *n);
        return UsbStatus::Ok;
    };
    constexpr uint8_t kGetStatus = 0, kSetFeature = 3, kGetConfiguration = 8, kGetInterface = 10,
                      kSetInterface = 11;
    switch (s.bmRequestType) {
    case board::kStandardIn:
        if (s.bRequest == board::kGetDescriptor) {
            if (failDescriptors) return UsbStatus::Stall;
            // The low byte is the descriptor index; there is one descriptor of each type, so only
            // index 0 exists.
            if ((s.wValue & 0xFF) != 0) return UsbStatus::Stall;
            switch (s.wValue >> 8) {
            case board::kDescDevice: return answer(deviceDescriptor);
            case board::kDescConfiguration: return answer(configurationSet);
            case board::kDescOtherSpeed: return answer(otherSpeedSet);
            case 6: return answer(makeQualifier());
            }
            return UsbStatus::Stall;  // no string descriptors
        }
        if (s.bRequest == kGetStatus) return answer({0, 0});
        if (s.bRequest == kGetConfiguration) return answer({configuration});
        return UsbStatus::Stall;
    case 0x81:
        if (s.bRequest == kGetInterface && s.wIndex == board::kInterfaceNumber) return answer({0});
        return UsbStatus::Stall;
    case 0x82:
        if (s.bRequest == kGetStatus && knownEndpoint(uint8_t(s.wIndex)))
            return answer({uint8_t(halted.count(uint8_t(s.wIndex)) ? 1 : 0), 0});
        return UsbStatus::Stall;
    case 0x00:
        // 0 means unconfigured. The value is only remembered and reported; the other commands and
        // bulk writes do not depend on it.
        if (s.bRequest == board::kSetConfiguration && s.wValue <= 1) {
            configuration = uint8_t(s.wValue);
            return UsbStatus::Ok;
        }
        return UsbStatus::Stall;
    case 0x01:
        if (s.bRequest == kSetInterface && s.wIndex == board::kInterfaceNumber && s.wValue == 0)
            return UsbStatus::Ok;
        return UsbStatus::Stall;
    case board::kStandardOutEndpoint:
        if ((s.bRequest == board::kClearFeature || s.bRequest == kSetFeature) &&
            s.wValue == board::kEndpointHalt && knownEndpoint(uint8_t(s.wIndex))) {
            if (s.bRequest == board::kClearFeature) halted.erase(uint8_t(s.wIndex));
            else halted.insert(uint8_t(s.wIndex));
            return UsbStatus::Ok;
        }
        return UsbStatus::Stall;
    }
    return UsbStatus::Stall;
}

// Puts bulk bytes where the pending load wants them, across as many writes as it takes. For block
// 2, two writes of 4,096 bytes fill 4,096 and then 2,048 bytes from offset 12,288; the last 2,048
// are dropped.
void SimBoard::State::acceptData(const uint8_t* data, size_t length) {
    if (load == Load::None || length == 0) return;  // nothing waits for data, or nothing came: dropped
    const size_t base = load == Load::Block ? size_t(loadBlock) * board::kBlockBytes : 0;
    const size_t expected = load == Load::Block ? board::kBlockBytes : board::kFrameBytes;
    // Cannot underflow, because a load that reaches its expected size is ended below before
    // another write arrives.
    const size_t take = std::min(length, expected - loadOffset);
    std::memcpy(memory.data() + base + loadOffset, data, take);
    loadOffset += take;
    if (loadOffset < expected) return;
    // Happens only when the last byte is in, so the mirrors never show a partly loaded block. The
    // load kind is still needed here and is cleared afterwards.
    if (loadThenReset) {
        if (load == Load::Block) resetBlocks(loadBlock, 1);
        else resetBlocks(0, board::kBlocks);
    }
    load = Load::None;
}

// Builds a board at power-up from its configuration. The EEPROM starts fully erased, so a power
// cycle keeps the configured firmware revision until a test or the host writes an image.
SimBoard::SimBoard(BoardConfig config) : state_(std::make_shared<State>()) {
    State& st = *state_;
    st.config = config;
    st.eepromAddress = config.eepromAddress;
    st.eeprom.assign(std::min(config.eepromSize, kMaxEepromSize), kErased);
    st.hardwareRev = config.hardwareRev;
    st.firmwareRev = config.firmwareRev;
    st.deviceStatus = config.deviceStatus;
    st.vendorStatus = config.vendorStatus;
    for (const uint8_t ep : {board::kDataOutEndpoint, board::kInEndpoint})
        st.endpointStatus[ep & 0x0F] = config.endpointStatus;  // asked for by endpoint number
    st.deviceDescriptor = makeDeviceDescriptor(config.vendorId, config.productId);
    // The configuration in use has the packets of the present speed; the other-speed set those of the other.
    const auto high = makeConfigurationSet(board::kDescConfiguration, 512);
    const auto full = makeConfigurationSet(board::kDescConfiguration, 64);
    st.configurationSet = config.highSpeed ? high : full;
    st.otherSpeedSet = config.highSpeed ? full : high;
    // Byte 1 is the descriptor type; apart from it and the packet size the two sets are equal.
    st.otherSpeedSet[1] = board::kDescOtherSpeed;
}

// Read without the lock, because config does not change after construction. A descriptor set by a
// test does not alter these IDs.
uint16_t SimBoard::vendorId() const { return state_->config.vendorId; }
uint16_t SimBoard::productId() const { return state_->config.productId; }

// Checks the buffer, dispatches by request type and logs the outcome. The lock is held throughout,
// so the log and the trace show requests in the order they took effect.
UsbStatus SimBoard::control(const SetupPacket& setup, uint8_t* data, size_t* transferred) {
    std::lock_guard lock(state_->mutex);
    State& st = *state_;
    const bool in = setup.bmRequestType & 0x80;
    Request request;
    request.kind = Request::Kind::Control;
    request.setup = setup;
    size_t n = 0;
    UsbStatus status;
    // Turned away before any handler runs, so it neither uses up an injected fault nor ends a
    // pending load.
    if (setup.wLength > 0 && !data) {
        status = UsbStatus::InvalidParam;
    } else {
        // Copied before the dispatch, so that a failing request is logged with its data as well.
        if (!in && setup.wLength > 0) request.data.assign(data, data + setup.wLength);
        // A halted endpoint 0 also stalls the standard request that would clear it, so the way out
        // is clearHalt(), stallEndpoint(), resetDevice() or powerCycle(). After that, type bits
        // 0x40 mean vendor and 0x00 standard; class requests stall.
        if (st.halted.count(0)) status = UsbStatus::Stall;
        else if ((setup.bmRequestType & 0x60) == 0x40) status = st.vendor(setup, data, &n);
        else if ((setup.bmRequestType & 0x60) == 0x00) status = st.standard(setup, data, &n);
        else status = UsbStatus::Stall;
    }
    if (status != UsbStatus::Ok) n = 0;
    if (in && n > 0) request.data.assign(data, data + n);
    request.status = status;
    st.record(std::move(request));
    if (transferred) *transferred = n;
    return status;
}

// Takes one bulk write whole or not at all. Bytes that no load wants still count as transferred,
// so the host cannot tell from the answer that they were dropped.
UsbStatus SimBoard::bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) {
    std::lock_guard lock(state_->mutex);
    State& st = *state_;
    Request request;
    request.kind = Request::Kind::BulkOut;
    request.endpoint = endpoint;
    UsbStatus status = UsbStatus::Ok;
    if (length > 0 && !data) {
        status = UsbStatus::InvalidParam;
    } else {
        request.data.assign(data, data + length);
        if (endpoint != board::kDataOutEndpoint) {
            status = UsbStatus::NotFound;
        } else {
            // A failed or empty write takes a number too; one to another endpoint or without its
            // buffer does not.
            const uint64_t number = st.bulkWrites++;
            // Where ranges overlap, the fault armed last decides, unlike in vendor(), where the
            // first does.
            for (const auto& fault : st.dataFaults)
                if (number >= fault.first && number < fault.end) status = fault.status;
            if (status == UsbStatus::Ok && st.halted.count(endpoint)) status = UsbStatus::Stall;
            // A failed write leaves the load pending at its offset, so sending the same bytes
            // again continues it.
            if (status == UsbStatus::Ok) st.acceptData(data, length);
        }
    }
    request.status = status;
    st.record(std::move(request));
    if (transferred) *transferred = status == UsbStatus::Ok ? length : 0;
    return status;
}

// Clears the halt only; a pending load goes on where it stopped.
UsbStatus SimBoard::clearHalt(uint8_t endpoint) {
    std::lock_guard lock(state_->mutex);
    State& st = *state_;
    Request request;
    request.kind = Request::Kind::ClearHalt;
    request.endpoint = endpoint;
    request.status = knownEndpoint(endpoint) ? UsbStatus::Ok : UsbStatus::NotFound;
    if (request.status == UsbStatus::Ok) st.halted.erase(endpoint);
    st.record(request);
    return request.status;
}

// Writes complete within their call, so there is nothing to cancel: the abort is only checked and
// logged.
UsbStatus SimBoard::abortEndpoint(uint8_t endpoint) {
    std::lock_guard lock(state_->mutex);
    Request request;
    request.kind = Request::Kind::Abort;
    request.endpoint = endpoint;
    request.status = knownEndpoint(endpoint) ? UsbStatus::Ok : UsbStatus::NotFound;
    state_->record(request);
    return request.status;
}

// The selected configuration, EEPROM pointer and armed faults survive this.
UsbStatus SimBoard::resetDevice() {
    std::lock_guard lock(state_->mutex);
    State& st = *state_;
    ++st.resets;
    st.halted.clear();
    st.load = State::Load::None;
    Request request;
    request.kind = Request::Kind::Reset;
    st.record(request);
    return UsbStatus::Ok;
}

// Empty until setDriverVersion() is called.
std::optional<usbfn::DriverVersion> SimBoard::driverVersion() const {
    std::lock_guard lock(state_->mutex);
    return state_->driverVersion;
}

void SimBoard::setTraceName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->traceName = std::move(name);
}

FullRequestRecord::FullRequestRecord() { ++fullRecords; }
// When the last record goes, a board keeps its long log until its next request, which trims it to
// the short limits.
FullRequestRecord::~FullRequestRecord() { --fullRecords; }

std::vector<Request> SimBoard::requests() const {
    std::lock_guard lock(state_->mutex);
    return {state_->log.begin(), state_->log.end()};
}

// The count of dropped requests and the numbering of bulk writes carry on.
void SimBoard::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
    state_->logBytes = 0;
}

size_t SimBoard::droppedRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

// Each getter copies the value while the lock is held, so a caller gets a consistent snapshot that
// later requests do not change.
#define SIMBOARD_GETTER(type, name, expr) \
    type SimBoard::name() const {         \
        std::lock_guard lock(state_->mutex); \
        return expr;                      \
    }
SIMBOARD_GETTER(std::vector<uint8_t>, frameMemory, state_->memory)
SIMBOARD_GETTER(std::vector<uint8_t>, mirrors, state_->mirrors)
SIMBOARD_GETTER(bool, floating, state_->floating)
SIMBOARD_GETTER(uint8_t, testPattern, state_->testPattern)
SIMBOARD_GETTER(uint8_t, eepromAddress, state_->eepromAddress)
SIMBOARD_GETTER(uint16_t, eepromPointer, uint16_t(state_->eepromPointer))
SIMBOARD_GETTER(std::vector<uint8_t>, eeprom, state_->eeprom)
SIMBOARD_GETTER(uint8_t, hardwareRev, state_->hardwareRev)
SIMBOARD_GETTER(uint16_t, firmwareRev, state_->firmwareRev)
SIMBOARD_GETTER(int, resets, state_->resets)
SIMBOARD_GETTER(bool, highSpeed, state_->config.highSpeed)
#undef SIMBOARD_GETTER

bool SimBoard::endpointHalted(uint8_t endpoint) const {
    std::lock_guard lock(state_->mutex);
    return state_->halted.count(endpoint) > 0;
}

// Lasts until a power cycle finds an image in the EEPROM.
void SimBoard::setFirmwareRev(uint16_t word) {
    std::lock_guard lock(state_->mutex);
    state_->firmwareRev = word;
}

void SimBoard::setStatus(uint8_t device, uint8_t vendor) {
    std::lock_guard lock(state_->mutex);
    state_->deviceStatus = device;
    state_->vendorStatus = vendor;
}

// The index is the endpoint number, such as 2, without a direction bit.
void SimBoard::setEndpointStatus(uint8_t index, uint8_t status) {
    std::lock_guard lock(state_->mutex);
    state_->endpointStatus[index] = status;
}

void SimBoard::setDeviceDescriptor(std::vector<uint8_t> descriptor) {
    std::lock_guard lock(state_->mutex);
    state_->deviceDescriptor = std::move(descriptor);
}

void SimBoard::setConfigurationSet(std::vector<uint8_t> set) {
    std::lock_guard lock(state_->mutex);
    state_->configurationSet = std::move(set);
}

void SimBoard::setOtherSpeedSet(std::vector<uint8_t> set) {
    std::lock_guard lock(state_->mutex);
    state_->otherSpeedSet = std::move(set);
}

// The EEPROM may grow up to 65,536 bytes but never shrinks: 8 bytes given to one of 32,768 leave
// 32,760 erased bytes after them. The pointer stays where it was.
void SimBoard::setEeprom(std::vector<uint8_t> contents) {
    std::lock_guard lock(state_->mutex);
    if (contents.size() > kMaxEepromSize) contents.resize(kMaxEepromSize);
    const size_t size = std::max(contents.size(), state_->eeprom.size());
    contents.resize(size, kErased);
    state_->eeprom = std::move(contents);
}

// Faults for the same opcode queue up: the second starts once the first is used up.
void SimBoard::failCommand(int opcode, int count, UsbStatus status) {
    std::lock_guard lock(state_->mutex);
    if (count > 0) state_->commandFaults.push_back({opcode, count, status});
}

// The index is relative to now: after 10 writes, index 2 and count 3 cover writes 12 to 14, kept
// as 12 up to but not including 15.
void SimBoard::failDataWrite(int index, int count, UsbStatus status) {
    std::lock_guard lock(state_->mutex);
    if (index < 0 || count <= 0) return;
    const uint64_t first = state_->bulkWrites + uint64_t(index);
    state_->dataFaults.push_back({first, first + uint64_t(count), status});
}

// Takes any endpoint address, whereas a halt set by a standard request must name a known endpoint.
void SimBoard::stallEndpoint(uint8_t endpoint, bool stalled) {
    std::lock_guard lock(state_->mutex);
    if (stalled) state_->halted.insert(endpoint);
    else state_->halted.erase(endpoint);
}

void SimBoard::failDescriptorRequests(bool fail) {
    std::lock_guard lock(state_->mutex);
    state_->failDescriptors = fail;
}

void SimBoard::setDriverVersion(usbfn::DriverVersion version) {
    std::lock_guard lock(state_->mutex);
    state_->driverVersion = version;
}

void SimBoard::failEepromWriteAt(int position) {
    std::lock_guard lock(state_->mutex);
    state_->failWriteAt = position < 0 ? -1 : position;
}

void SimBoard::failEepromReadAt(int position) {
    std::lock_guard lock(state_->mutex);
    state_->failReadAt = position < 0 ? -1 : position;
}

// EEPROM contents, hardware revision, status bytes, armed faults and the log stay. An image needs
// at least 7 bytes for its version word to be read; bytes 5 and 6 holding 0x02, 0x01 give revision
// 0x0102.
void SimBoard::powerCycle() {
    std::lock_guard lock(state_->mutex);
    State& st = *state_;
    std::fill(st.memory.begin(), st.memory.end(), 0);
    std::fill(st.mirrors.begin(), st.mirrors.end(), 0);
    st.floating = false;
    st.testPattern = 0;
    st.eepromPointer = 0;
    st.eepromAddress = st.config.eepromAddress;
    st.load = State::Load::None;
    st.halted.clear();
    st.configuration = 1;
    // The micro-controller boots from the EEPROM when it holds an image; its version word is bytes 5-6.
    if (st.eeprom.size() >= 7 && st.eeprom[0] != kErased)
        st.firmwareRev = uint16_t(st.eeprom[5] | st.eeprom[6] << 8);
}

}  // namespace simboard
