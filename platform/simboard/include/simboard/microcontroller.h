// The board before its firmware is loaded: the USB micro-controller with its own identity, whose
// internal memory and CPU control the host reaches with loader requests, and which comes back as the
// board once the device image runs.
//
// What the chip answers:
//   0xA0 out (RequestInternalLoad) to internal memory (0x0000 to InternalMemoryTop) or to one of the CPU
//        control addresses (0x7F92, 0xE600; one byte): always, also while the CPU is held in reset. The
//        chip obeys one of the two control addresses (this generation: 0xE600) and ignores the other.
//   0xA0 in: reads internal memory back.
//   0xA3 out (RequestExternalLoad): only while a running image offers it (the helper image).
//   Anything else stalls.
// Releasing the CPU starts what the memory holds, recognised by a tag at kImageTagAddress: the helper
// image, or the device image whose check sum matches, which leaves the bus and re-enumerates in the
// same slot as the board (SimBoard from BoardConfig::fromSettings()).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simboard/simboard.h"

namespace simboard {

// The tags our own images carry (Software/Loader/tools/make_standin_images.py writes them).
constexpr uint16_t kImageTagAddress = 0x0400;
constexpr std::array<uint8_t, 4> kHelperImageTag = {'J', 'B', 'X', 'L'};
// Followed by the image's first and last address and the 16-bit sum of the bytes between them (the tag's
// own ten bytes left out), all little-endian.
constexpr std::array<uint8_t, 4> kDeviceImageTag = {'J', 'B', 'X', 'D'};
constexpr size_t kDeviceImageTagBytes = 10;

struct MicrocontrollerConfig {
    uint16_t vendorId = board::kDefaultLoaderVendorId;    // JBX_LOADER_VENDOR_ID
    uint16_t productId = board::kDefaultLoaderProductId;  // JBX_LOADER_PRODUCT_ID
    // The CPU control address this chip obeys (the other one is accepted and ignored).
    uint16_t cpuControlAddress = board::CpuResetRegisterHigh;
    std::string tracePath;  // JBX_SIM_TRACE: a readable line per request, appended, as a board writes it
    static MicrocontrollerConfig fromSettings();
};

class Microcontroller : public SimDevice {
public:
    enum class Program { None, Helper, Device };

    explicit Microcontroller(MicrocontrollerConfig config = {});

    uint16_t vendorId() const override;
    uint16_t productId() const override;
    UsbStatus control(const SetupPacket& setup, uint8_t* data, size_t* transferred) override;
    UsbStatus bulkOut(uint8_t endpoint, const uint8_t* data, size_t length, size_t* transferred) override;
    UsbStatus clearHalt(uint8_t endpoint) override;
    UsbStatus abortEndpoint(uint8_t endpoint) override;
    UsbStatus resetDevice() override;
    void setTraceName(std::string name) override;

    // ---- inspection ----
    std::vector<Request> requests() const;  // every request received, in order, with its answer
    void clearRequests();
    std::vector<uint8_t> internalMemory() const;  // InternalMemoryTop + 1 bytes, zero at power-up
    std::vector<uint8_t> externalMemory() const;  // 64 KiB as the helper image wrote it
    bool cpuHeld() const;                         // held in reset (so it is at power-up)
    Program running() const;                      // what runs while the CPU is not held
    bool leftBus() const;                         // the device image ran and the chip re-enumerated
    std::shared_ptr<SimBoard> board() const;      // what it came back as; null before

    // ---- faults ----
    // Control requests number `index` .. index + count - 1 (counted from 0 over every control request
    // received) fail with `status` and change nothing.
    void failRequests(size_t index, size_t count = 1, UsbStatus status = UsbStatus::Stall);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// An unprogrammed board with the identity from the settings. Registered with the simulated bus, which
// plugs one in for JBX_SIM_UNPROGRAMMED=1.
std::shared_ptr<SimDevice> makeUnprogrammedBoardFromSettings();

}  // namespace simboard
