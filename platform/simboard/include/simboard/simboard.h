// The simulated board behind the transport seam: a bus of simulated USB devices, the programmed board
// at USB level, and what tests need to inspect it and inject faults.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usbfn/protocol.h"
#include "usbfn/transport.h"

namespace simboard {

using usbfn::SetupPacket;
using usbfn::UsbStatus;

// One request as a device received it.
struct Request {
    enum class Kind { Control, BulkOut, ClearHalt, Abort, Reset };
    Kind kind = Kind::Control;
    SetupPacket setup;          // Control
    uint8_t endpoint = 0;       // BulkOut, ClearHalt, Abort
    std::vector<uint8_t> data;  // OUT data stage or bulk payload; IN: the bytes answered
    UsbStatus status = UsbStatus::Ok;
    // One readable trace line, e.g. "vendor out 0xF3 CmdLoadBlock value 0x0002 index 3 -> OK".
    std::string describe() const;
};

// A device on the simulated bus. Implementations lock their own state; calls may come from any thread.
class SimDevice : public std::enable_shared_from_this<SimDevice> {
public:
    virtual ~SimDevice() = default;
    virtual uint16_t vendorId() const = 0;
    virtual uint16_t productId() const = 0;
    virtual UsbStatus control(const SetupPacket& setup, uint8_t* data, size_t* transferred) = 0;
    virtual UsbStatus bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) = 0;
    virtual UsbStatus clearHalt(uint8_t endpoint) = 0;
    virtual UsbStatus abortEndpoint(uint8_t endpoint) = 0;
    virtual UsbStatus resetDevice() = 0;
    virtual std::optional<usbfn::DriverVersion> driverVersion() const { return std::nullopt; }
    // The name that starts the device's trace lines: the bus names a device after its slot.
    virtual void setTraceName(std::string /*name*/) {}
};

// The simulated bus: devices present in slots "sim-1", "sim-2", ... in plug order. A device that is
// unplugged stays known to the handles opened on it, which then fail with NoDevice, also after the same
// device is plugged in again (as a real board comes back with a new address); its slot keeps its
// place, so the other devices keep their order and locations.
// The bus never calls into a device while it holds its own lock, and calls its subscribers with no
// lock held, so a device may plug, unplug or replace itself from inside one of its own requests.
class SimBus {
public:
    static SimBus& instance();

    // Plugs a device in and returns its location. A location may be given to plug back into a slot
    // (or to make a slot of that name). Returns "" and plugs nothing for a null device or a slot that
    // is occupied.
    std::string plug(std::shared_ptr<SimDevice> device, std::string location = {});
    void unplug(const std::string& location);
    // Replaces the device in a slot, as a device does that leaves the bus and comes back as another
    // (re-enumeration); handles opened on the old device fail from then on. An empty or unknown slot
    // gets the device plugged into it.
    void replace(const std::string& location, std::shared_ptr<SimDevice> device);
    // Unplugs everything, forgets the slots and restarts the numbering at "sim-1". The bus then stays
    // empty until something is plugged in: no boards come from the settings.
    void clear();
    // As clear(), and the next use of transport() populates the bus from the settings again.
    void reset();
    // The device in the slot (nullptr when empty) and, when asked, which plug-in of it this is: a
    // number that every plug or replace into the slot changes.
    std::shared_ptr<SimDevice> device(const std::string& location, uint64_t* plugIn = nullptr) const;
    std::vector<usbfn::UsbDeviceInfo> present() const;
    // Tells `handler` of every device arriving (plug, replace) and leaving (unplug, replace, clear), on
    // the thread that changed the bus, with no lock of the bus held, until the subscription is gone.
    std::unique_ptr<usbfn::UsbSubscription> subscribe(usbfn::UsbEventHandler handler);

    // Plugs the boards the settings ask for (see transport()), once: only while nothing has been
    // plugged into, unplugged from or cleared off the bus since start-up or the last reset().
    void populateFromSettings();

private:
    SimBus() = default;
    void notify(const std::vector<usbfn::UsbEvent>& events);

    mutable std::mutex mutex_;
    struct Slot { std::string location; std::shared_ptr<SimDevice> device; uint64_t plugIn = 0; };
    std::vector<Slot> slots_;
    int nextSlot_ = 1;
    uint64_t plugIns_ = 0;
    // Held while the settings' boards are plugged, so that a second first use waits for all of them.
    // Recursive: a subscriber may look at the bus through the transport meanwhile.
    std::recursive_mutex populating_;
    bool touched_ = false;
    std::vector<std::weak_ptr<usbfn::GuardedHandler>> subscribers_;
};

// The transport over the simulated bus. Its first use populates the bus from the settings when nothing
// has used the bus before: JBX_SIM_BOARDS boards (default 1, 0 for none) or, with
// JBX_SIM_UNPROGRAMMED=1, one unprogrammed board made by the factory below.
std::shared_ptr<usbfn::UsbTransport> transport();

// The maker of an unprogrammed board (the micro-controller before its firmware is loaded). The
// micro-controller's source registers it from a static initialiser, e.g.
//   static const bool registered = (simboard::setUnprogrammedFactory(&makeUnprogrammedBoardFromSettings), true);
// Until one is registered, JBX_SIM_UNPROGRAMMED=1 plugs nothing and says so on standard error.
void setUnprogrammedFactory(std::function<std::shared_ptr<SimDevice>()> factory);

// Board settings read from the environment when a board is made from the settings. Every setting may be
// a comma-separated list: board n (counted from 0) takes item n, the last item serves the boards beyond
// it ("0x0102,0x8103" gives board 0 firmware 1.2 and every other board 1.3 unreleased). A malformed item
// keeps the default and is reported on standard error.
struct BoardConfig {
    uint16_t vendorId = board::kDefaultVendorId;  // JBX_USB_VENDOR_ID
    uint16_t productId = board::kProductId;       // JBX_USB_PRODUCT_ID
    uint16_t firmwareRev = 0x0102;                // JBX_SIM_FIRMWARE_REV: major 1, minor 2
    uint8_t hardwareRev = 3;                      // JBX_SIM_HARDWARE_REV: revision C
    bool highSpeed = true;                        // JBX_SIM_SPEED=full for a full-speed board
    uint8_t eepromAddress = 3;                    // JBX_SIM_EEPROM_ADDRESS: the selected EEPROM bus address
    size_t eepromSize = 32768;                    // holds the largest firmware file, 32,767 bytes
    // What a working board reports; 0 is what the program takes for a failed read.
    uint8_t deviceStatus = 0x01;                  // JBX_SIM_DEVICE_STATUS: self powered, no remote wake-up
    uint8_t vendorStatus = 0x02;                  // JBX_SIM_VENDOR_STATUS: a bootable EEPROM, idle
    uint8_t endpointStatus = 0x04;                // JBX_SIM_ENDPOINT_STATUS, of endpoints 2 and 6: not
                                                  // stalled, FIFO empty; other endpoint numbers answer 0
    std::string tracePath;                        // JBX_SIM_TRACE: a readable line per request, appended
    static BoardConfig fromSettings(int index = 0);
};

// While one of these lives (a test that compares what boards received), every board keeps its whole
// request log instead of the last requests only.
class FullRequestRecord {
public:
    FullRequestRecord();
    ~FullRequestRecord();
    FullRequestRecord(const FullRequestRecord&) = delete;
    FullRequestRecord& operator=(const FullRequestRecord&) = delete;
};

// The programmed board: descriptors, frame memory of 16 blocks, mirrors, status bytes, revisions,
// speed mode, EEPROM and test pattern, every request kept in order.
//
// Board semantics (what the firmware does with each command):
//   0xF3 load block n / 0xF4 load and reset block n: the next 6,144 bulk bytes go to block n of frame
//        memory; 0xF4 then resets block n. 0xE4 load frame / 0xE5 load and reset frame: the next 98,304
//        bulk bytes, across however many writes, fill all 16 blocks; 0xE5 then resets every block.
//        Bulk data beyond what the load expects, or with no load pending, is accepted and dropped; any
//        other command abandons a load that is still waiting for data.
//   0xF5 reset: the block's mirrors take the block's frame memory and stop floating.
//   0xF6 clear: the block's frame memory becomes 0; the mirrors keep what they show until a reset.
//   0xF7 clear and reset: both, so the block's mirrors show 0.
//   0xF2 float: every mirror floats (floating() true) until the next reset of any block.
//   Block argument 0..15 or 0xFF for all blocks (load commands: 0..15 only); anything else stalls.
// A USB reset (the driver's reboot) clears endpoint halts and a pending load, and keeps frame memory and
// mirrors. A power cycle forgets frame memory, mirrors, test pattern and EEPROM pointer, and takes the
// firmware revision from the EEPROM image (bytes 5-6) when the EEPROM holds one (byte 0 not erased).
class SimBoard : public SimDevice {
public:
    explicit SimBoard(BoardConfig config = {});

    uint16_t vendorId() const override;
    uint16_t productId() const override;
    UsbStatus control(const SetupPacket& setup, uint8_t* data, size_t* transferred) override;
    UsbStatus bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) override;
    UsbStatus clearHalt(uint8_t endpoint) override;
    UsbStatus abortEndpoint(uint8_t endpoint) override;
    UsbStatus resetDevice() override;
    std::optional<usbfn::DriverVersion> driverVersion() const override;

    // The name that starts this board's trace lines (the bus sets it to the board's location).
    void setTraceName(std::string name) override;

    // ---- inspection ----
    // The log keeps the newest requests: the last 64 of them and at most 1 MiB of data stages, so a
    // board driven for hours stays small; while a FullRequestRecord lives, at most 1,000,000 of them
    // and 64 MiB of data stages. The trace file (JBX_SIM_TRACE) holds the whole history.
    std::vector<Request> requests() const;
    void clearRequests();
    size_t droppedRequests() const;  // requests that fell off the front of the log
    // Frame memory and the mirrors' state, 98,304 bytes each in the frame layout.
    std::vector<uint8_t> frameMemory() const;
    std::vector<uint8_t> mirrors() const;
    bool floating() const;          // after FloatMirrors, until the next reset of a block
    uint8_t testPattern() const;
    uint8_t eepromAddress() const;  // as set by the address command
    uint16_t eepromPointer() const;
    std::vector<uint8_t> eeprom() const;
    uint8_t hardwareRev() const;
    uint16_t firmwareRev() const;   // what the board reports now
    int resets() const;             // USB resets (the driver's reboot request)
    bool highSpeed() const;
    bool endpointHalted(uint8_t endpoint) const;

    // ---- settings a test changes ----
    void setFirmwareRev(uint16_t word);
    void setStatus(uint8_t device, uint8_t vendor);
    void setEndpointStatus(uint8_t index, uint8_t status);
    void setDeviceDescriptor(std::vector<uint8_t> descriptor);        // 18 bytes
    void setConfigurationSet(std::vector<uint8_t> set);               // configuration, interface, endpoints
    void setOtherSpeedSet(std::vector<uint8_t> set);
    void setEeprom(std::vector<uint8_t> contents);                    // from address 0; the rest erased

    // ---- faults ----
    // The next `count` vendor requests with this opcode (or any opcode with -1) fail with `status`.
    void failCommand(int opcode, int count = 1, UsbStatus status = UsbStatus::Stall);
    // Bulk writes number `index` (0 = the next) .. index+count-1 fail with `status`; nothing of them
    // reaches frame memory.
    void failDataWrite(int index = 0, int count = 1, UsbStatus status = UsbStatus::Stall);
    // A halted endpoint fails every transfer with Stall until clearHalt (or a USB reset). Endpoint 0
    // halts every control request until un-stalled here.
    void stallEndpoint(uint8_t endpoint, bool stalled = true);
    void failDescriptorRequests(bool fail);
    // The function driver reports these version words (instead of its own).
    void setDriverVersion(usbfn::DriverVersion version);
    // EEPROM faults: the write or read of this byte position stalls (the pointer stays); -1 removes it.
    void failEepromWriteAt(int position);
    void failEepromReadAt(int position);
    // The firmware revision changes to what the EEPROM holds only at the next power cycle.
    void powerCycle();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace simboard
