/*
 * Simulates a chip without firmware that a host programs through control requests: writes fill its
 * memory, and releasing the CPU from reset starts whichever image the memory then holds. A helper
 * image unlocks external memory; an intact device image makes the chip leave the bus and a
 * SimBoard take over its slot. The methods share one State under one mutex, and requests are
 * recorded whether they succeed or not. The swap on the bus happens only after that mutex is
 * released, since it calls into other objects.
 */
#include "simboard/microcontroller.h"

#include "trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace simboard {

namespace {

// The top address is itself usable, hence the extra byte.
constexpr size_t kInternalBytes = size_t(board::InternalMemoryTop) + 1;
constexpr size_t kExternalBytes = 0x10000;
constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kGetDescriptor = 0x06;

// Does no bounds check: the memory must reach past the tag, as the fixed-size internal memory
// does.
bool tagAt(const std::vector<uint8_t>& memory, const std::array<uint8_t, 4>& tag) {
    return std::equal(tag.begin(), tag.end(), memory.begin() + kImageTagAddress);
}

uint16_t word(const std::vector<uint8_t>& memory, size_t at) {
    // Low byte first: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<uint16_t>(memory[at] | memory[at + 1] << 8);
}

// The device image is whole when the sum over its range, its tag left out, matches the tag's.
bool deviceImageIntact(const std::vector<uint8_t>& memory) {
    if (!tagAt(memory, kDeviceImageTag)) return false;
    // After the four tag bytes come the first address, the last address (inclusive) and the
    // checksum, two bytes each.
    const size_t first = word(memory, kImageTagAddress + 4);
    const size_t last = word(memory, kImageTagAddress + 6);
    // These addresses come from whatever the host loaded, so they are checked before the loop uses
    // them as indexes.
    if (first > last || last >= memory.size()) return false;
    uint16_t sum = 0;
    // The tag holds the checksum itself, so its bytes are skipped when the range covers them. The
    // sum is kept to 16 bits: bytes 0x10, 0x20 and 0xFF add up to 0x012F, stored as 2F 01.
    for (size_t a = first; a <= last; ++a)
        if (a < kImageTagAddress || a >= kImageTagAddress + kDeviceImageTagBytes) sum = uint16_t(sum + memory[a]);
    return sum == word(memory, kImageTagAddress + 8);
}

}  // namespace

// The mutex guards everything here except config, which is set in the constructor and read freely
// afterwards.
struct Microcontroller::State {
    MicrocontrollerConfig config;
    mutable std::mutex mutex;
    std::vector<uint8_t> internal = std::vector<uint8_t>(kInternalBytes, 0);
    std::vector<uint8_t> external = std::vector<uint8_t>(kExternalBytes, 0);
    bool cpuHeld = true;
    Program running = Program::None;
    bool left = false;
    std::shared_ptr<SimBoard> board;
    std::string traceName = "chip";
    std::vector<Request> requests;
    // Counts control requests since construction. clearRequests does not restart it, so the
    // indexes given to failRequests keep their meaning.
    size_t controlCount = 0;
    // A window of control request indexes that get failStatus; a count of 0 means none.
    size_t failFrom = 0, failCount = 0;
    UsbStatus failStatus = UsbStatus::Stall;

    // Keeps a request and traces it, as a board does.
    void record(Request request) {
        // Callers hold the mutex and have already set the status, because describe() puts it at
        // the end of the line.
        if (!config.tracePath.empty()) appendTrace(config.tracePath, traceName + " " + request.describe());
        requests.push_back(std::move(request));
    }
};

MicrocontrollerConfig MicrocontrollerConfig::fromSettings() {
    MicrocontrollerConfig config;
    config.vendorId = board::loaderVendorId();
    config.productId = board::loaderProductId();
    if (const char* trace = std::getenv("JBX_SIM_TRACE")) config.tracePath = trace;
    return config;
}

Microcontroller::Microcontroller(MicrocontrollerConfig config) : state_(std::make_shared<State>()) {
    state_->config = config;
}

// Takes no lock, so the bus can ask for the ids while a request is in progress.
uint16_t Microcontroller::vendorId() const { return state_->config.vendorId; }
uint16_t Microcontroller::productId() const { return state_->config.productId; }

// Works out the answer and changes the state under the mutex, then does any re-plugging without
// it. A request that matches no branch, or fails a branch's checks, keeps the initial Stall.
UsbStatus Microcontroller::control(const SetupPacket& setup, uint8_t* data, size_t* transferred) {
    State& s = *state_;
    size_t moved = 0;
    bool reenumerate = false;
    UsbStatus status = UsbStatus::Stall;
    {
        std::lock_guard lock(s.mutex);
        Request request;
        request.kind = Request::Kind::Control;
        request.setup = setup;
        const bool out = (setup.bmRequestType & 0x80) == 0;
        if (out && data) request.data.assign(data, data + setup.wLength);
        const size_t index = s.controlCount++;

        const uint16_t address = setup.wValue;
        const size_t length = setup.wLength;
        // The order matters: a chip that has left answers NoDevice even inside a failure window,
        // and an injected failure comes before any effect on memory or CPU.
        if (s.left) {
            status = UsbStatus::NoDevice;
        } else if (index >= s.failFrom && index < s.failFrom + s.failCount) {
            status = s.failStatus;
        } else if (setup.bmRequestType == board::kVendorOut && setup.bRequest == board::RequestInternalLoad) {
            if ((address == board::CpuResetRegisterLow || address == board::CpuResetRegisterHigh) && length == 1 && data) {
                // Both reset register addresses accept a one-byte write, but only the configured
                // one moves the CPU. A write to the other reports success and changes nothing, and
                // neither is stored in memory.
                status = UsbStatus::Ok;
                moved = 1;
                if (address == s.config.cpuControlAddress) {
                    // Bit 0 set holds the CPU, clear releases it.
                    const bool hold = (data[0] & 1) != 0;
                    if (hold) {
                        s.cpuHeld = true;
                        s.running = Program::None;
                    } else if (s.cpuHeld) {
                        // Only the change from held to released starts an image; writing 0 again
                        // does nothing.
                        s.cpuHeld = false;
                        // A device image with a wrong checksum does not start. The CPU then runs
                        // nothing, yet the request still succeeds, so the host's only sign is that
                        // no board appears.
                        if (deviceImageIntact(s.internal)) {
                            s.running = Program::Device;
                            reenumerate = true;
                        } else if (tagAt(s.internal, kHelperImageTag)) {
                            s.running = Program::Helper;
                        } else {
                            s.running = Program::None;
                        }
                    }
                }
            } else if (length > 0 && data && address + length <= kInternalBytes) {
                // A write that would run past the end is refused whole. The sum is made in size_t,
                // so a high address plus a length cannot wrap round to a low one.
                std::memcpy(s.internal.data() + address, data, length);
                moved = length;
                status = UsbStatus::Ok;
            }
        } else if (setup.bmRequestType == board::kVendorIn && setup.bRequest == board::RequestInternalLoad) {
            if (data && address + length <= kInternalBytes) {
                std::memcpy(data, s.internal.data() + address, length);
                // Records the bytes returned, so the trace shows the reply.
                request.data.assign(data, data + length);
                moved = length;
                status = UsbStatus::Ok;
            }
        } else if (setup.bmRequestType == board::kVendorOut && setup.bRequest == board::RequestExternalLoad) {
            // Only a running helper image knows how to reach external memory.
            if (s.running == Program::Helper && length > 0 && data && address + length <= kExternalBytes) {
                // 16 bytes at 0xFFF0 end exactly at the top and fit; at 0xFFF1 they would pass it
                // and the request stalls.
                std::memcpy(s.external.data() + address, data, length);
                moved = length;
                status = UsbStatus::Ok;
            }
        } else if (setup.bmRequestType == kStandardIn && setup.bRequest == kGetDescriptor && setup.wValue == 0x0100 && data) {
            const uint8_t descriptor[18] = {18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64,
                                            uint8_t(s.config.vendorId), uint8_t(s.config.vendorId >> 8),
                                            uint8_t(s.config.productId), uint8_t(s.config.productId >> 8),
                                            0x01, 0x00, 0, 0, 0, 1};
            // A host may ask for only the start: a length of 8 gets 8 bytes, and a length of 64
            // gets all 18.
            moved = std::min<size_t>(sizeof descriptor, length);
            std::memcpy(data, descriptor, moved);
            request.data.assign(data, data + moved);
            status = UsbStatus::Ok;
        }
        request.status = status;
        // Set under the same lock as the release, so later requests get NoDevice even before the
        // board has taken the slot.
        if (reenumerate) s.left = true;
        s.record(std::move(request));
    }
    if (transferred) *transferred = status == UsbStatus::Ok ? moved : 0;

    if (reenumerate) {
        // The device image takes the chip off the bus; it comes back in the same slot as the board.
        auto programmed = std::make_shared<SimBoard>(BoardConfig::fromSettings());
        {
            // Stored before the swap, so board() already returns it when subscribers hear of the
            // arrival.
            std::lock_guard lock(s.mutex);
            s.board = programmed;
        }
        SimBus& bus = SimBus::instance();
        for (const usbfn::UsbDeviceInfo& present : bus.present()) {
            // The chip doesn't know its own location, so it looks for itself by address. If it was
            // never plugged in, nothing is replaced and board() still gives the new board.
            if (bus.device(present.location).get() == this) {
                bus.replace(present.location, programmed);
                break;
            }
        }
    }
    return status;
}

UsbStatus Microcontroller::bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) {
    if (transferred) *transferred = 0;
    std::lock_guard lock(state_->mutex);
    Request request;
    request.kind = Request::Kind::BulkOut;
    request.endpoint = endpoint;
    // The bytes are kept even though the transfer is refused, so a test can see what was sent.
    if (data) request.data.assign(data, data + length);
    request.status = state_->left ? UsbStatus::NoDevice : UsbStatus::Stall;  // no firmware, no bulk endpoints
    state_->record(request);
    return request.status;
}

UsbStatus Microcontroller::clearHalt(uint8_t endpoint) {
    std::lock_guard lock(state_->mutex);
    Request request;
    request.kind = Request::Kind::ClearHalt;
    request.endpoint = endpoint;
    request.status = state_->left ? UsbStatus::NoDevice : UsbStatus::Stall;
    state_->record(request);
    return request.status;
}

UsbStatus Microcontroller::abortEndpoint(uint8_t endpoint) {
    std::lock_guard lock(state_->mutex);
    Request request;
    request.kind = Request::Kind::Abort;
    request.endpoint = endpoint;
    // Succeeds, unlike the halt request, since there is never a transfer in progress to abort.
    request.status = state_->left ? UsbStatus::NoDevice : UsbStatus::Ok;
    state_->record(request);
    return request.status;
}

// A bus reset leaves the CPU and memory as they are.
UsbStatus Microcontroller::resetDevice() {
    std::lock_guard lock(state_->mutex);
    Request request;
    request.kind = Request::Kind::Reset;
    request.status = state_->left ? UsbStatus::NoDevice : UsbStatus::Ok;
    state_->record(request);
    return request.status;
}

void Microcontroller::setTraceName(std::string name) {
    std::lock_guard lock(state_->mutex);
    state_->traceName = std::move(name);
}

// Returns a copy, so the caller can read it while further requests come in.
std::vector<Request> Microcontroller::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

void Microcontroller::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

std::vector<uint8_t> Microcontroller::internalMemory() const {
    std::lock_guard lock(state_->mutex);
    return state_->internal;
}

std::vector<uint8_t> Microcontroller::externalMemory() const {
    std::lock_guard lock(state_->mutex);
    return state_->external;
}

bool Microcontroller::cpuHeld() const {
    std::lock_guard lock(state_->mutex);
    return state_->cpuHeld;
}

Microcontroller::Program Microcontroller::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

bool Microcontroller::leftBus() const {
    std::lock_guard lock(state_->mutex);
    return state_->left;
}

// Null until a device image has started.
std::shared_ptr<SimBoard> Microcontroller::board() const {
    std::lock_guard lock(state_->mutex);
    return state_->board;
}

// Indexes count control requests from 0 since construction: index 2 with count 3 fails the third,
// fourth and fifth. A new call replaces the earlier window, and other kinds of request are not
// affected.
void Microcontroller::failRequests(size_t index, size_t count, UsbStatus status) {
    std::lock_guard lock(state_->mutex);
    state_->failFrom = index;
    state_->failCount = count;
    state_->failStatus = status;
}

// Makes a new chip on each call, reading the settings at that moment.
std::shared_ptr<SimDevice> makeUnprogrammedBoardFromSettings() {
    return std::make_shared<Microcontroller>(MicrocontrollerConfig::fromSettings());
}

namespace {
// The bus plugs one of these in for JBX_SIM_UNPROGRAMMED=1.
const bool registered = (setUnprogrammedFactory(&makeUnprogrammedBoardFromSettings), true);
}  // namespace

}  // namespace simboard
