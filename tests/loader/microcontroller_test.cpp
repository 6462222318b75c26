// The simulated micro-controller: what it answers while held and while running, and how it comes back
// as the board.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/temp_dir.h"
#include "loader/firmware.h"
#include "simboard/microcontroller.h"
#include "simboard/simboard.h"
#include "usbfn/protocol.h"

namespace {

using simboard::Microcontroller;
using simboard::MicrocontrollerConfig;
using usbfn::SetupPacket;
using usbfn::UsbStatus;

// Sends control requests to the simulated chip and checks the answers, its memory and its state on
// the bus. The helpers build on one another: write() sends one vendor request, cpu() uses it to
// hold the CPU with 1 or release it with 0, and load() sends a whole firmware table. A typical
// test loads while the CPU is held and then releases it, at which point the memory's contents
// decide whether the helper, the device image or nothing runs. Running the device image takes the
// chip off the bus and puts the programmed board in its slot. The bus is shared by the whole
// process, so the fixture clears it around each test.
UsbStatus write(Microcontroller& chip, uint8_t request, uint16_t address, std::vector<uint8_t> data) {
    SetupPacket setup{board::kVendorOut, request, address, 0, uint16_t(data.size())};
    size_t moved = 0;
    return chip.control(setup, data.data(), &moved);
}

// The default address, 0xE600, is the one a chip with the default configuration obeys; a test of
// the other generation names the low address itself.
UsbStatus cpu(Microcontroller& chip, uint8_t value, uint16_t address = board::CpuResetRegisterHigh) {
    return write(chip, board::RequestInternalLoad, address, {value});
}

// Stops at the first record whose type is not 0, so the table must end with one. Every record goes
// out as an internal load, which suits only tables that lie wholly in internal memory. A failed
// assertion leaves this function but not the test that called it.
void load(Microcontroller& chip, const loader::FirmwareRecord* table) {
    for (const loader::FirmwareRecord* r = table; r->Type == 0; ++r)
        ASSERT_EQ(write(chip, board::RequestInternalLoad, r->Address, {r->Data, r->Data + r->Length}), UsbStatus::Ok);
}

class MicrocontrollerTest : public ::testing::Test {
protected:
    void SetUp() override { simboard::SimBus::instance().clear(); }
    void TearDown() override { simboard::SimBus::instance().clear(); }
};

struct Answer {
    const char* name;
    uint8_t requestType, request;
    uint16_t value;
    uint16_t length;
    UsbStatus status;
};

void PrintTo(const Answer& a, std::ostream* os) { *os << a.name; }

class HeldChipTest : public MicrocontrollerTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(HeldChipTest, AnswersLoaderRequestsWithItsCpuHeld) {
    Microcontroller chip;
    ASSERT_TRUE(chip.cpuHeld()) << "an unprogrammed chip starts held";
    const Answer& a = GetParam();
    std::vector<uint8_t> data(a.length, 0x5B);  // bit 0 set: a CPU control write holds
    SetupPacket setup{a.requestType, a.request, a.value, 0, a.length};
    // Starts at a value no case expects, so a stalled request has to set it to 0 itself.
    size_t moved = 99;
    EXPECT_EQ(chip.control(setup, data.data(), &moved), a.status);
    EXPECT_EQ(moved, a.status == UsbStatus::Ok ? a.length : 0u);
    // Stalled requests are recorded too, with the status they got.
    ASSERT_EQ(chip.requests().size(), 1u);
    EXPECT_EQ(chip.requests()[0].status, a.status);
    EXPECT_TRUE(chip.cpuHeld());
}

// The memory cases straddle the last internal address, 0x1B3F: one byte there fits, two bytes
// would reach 0x1B40 and stall, and so does one byte at 0x1B40. The two CPU control addresses lie
// above that limit and are still accepted, 0xE600 for a single byte only.
INSTANTIATE_TEST_SUITE_P(
    Requests, HeldChipTest,
    ::testing::Values(Answer{"InternalMemory", 0x40, 0xA0, 0x0000, 16, UsbStatus::Ok},
                      Answer{"TopOfInternalMemory", 0x40, 0xA0, 0x1B3F, 1, UsbStatus::Ok},
                      Answer{"RunningPastTheTop", 0x40, 0xA0, 0x1B3F, 2, UsbStatus::Stall},
                      Answer{"AboveTheTop", 0x40, 0xA0, 0x1B40, 1, UsbStatus::Stall},
                      Answer{"OtherGenerationsCpuControl", 0x40, 0xA0, 0x7F92, 1, UsbStatus::Ok},
                      Answer{"CpuControlHold", 0x40, 0xA0, 0xE600, 1, UsbStatus::Ok},
                      Answer{"CpuControlTwoBytes", 0x40, 0xA0, 0xE600, 2, UsbStatus::Stall},
                      Answer{"ExternalLoadWithoutHelper", 0x40, 0xA3, 0x2000, 4, UsbStatus::Stall},
                      Answer{"ReadBack", 0xC0, 0xA0, 0x0100, 8, UsbStatus::Ok},
                      Answer{"OtherVendorRequest", 0x40, 0xF3, 0x0000, 0, UsbStatus::Stall}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(MicrocontrollerTest, TheHelperOffersExternalLoadsOnlyWhileItRuns) {
    Microcontroller chip;
    load(chip, loader::HelperFirmwareTable);
    // The write is answered with success but has no effect, so the status alone does not tell
    // whether a CPU was released.
    EXPECT_EQ(cpu(chip, 0, board::CpuResetRegisterLow), UsbStatus::Ok);
    EXPECT_TRUE(chip.cpuHeld()) << "this chip obeys the other control address only";
    EXPECT_EQ(cpu(chip, 0), UsbStatus::Ok);
    EXPECT_EQ(chip.running(), Microcontroller::Program::Helper);
    EXPECT_EQ(write(chip, board::RequestExternalLoad, 0x2000, {1, 2, 3}), UsbStatus::Ok);
    // The load began at 0x2000, so its third byte lands here.
    EXPECT_EQ(chip.externalMemory()[0x2002], 3);
    EXPECT_EQ(cpu(chip, 1), UsbStatus::Ok);
    // With the CPU held again the helper no longer runs, and the refused load must leave the 1
    // written earlier in place.
    EXPECT_EQ(write(chip, board::RequestExternalLoad, 0x2000, {9}), UsbStatus::Stall);
    EXPECT_EQ(chip.externalMemory()[0x2000], 1);
}

TEST_F(MicrocontrollerTest, TheDeviceImageComesBackInTheSameSlotAsTheBoard) {
    auto chip = std::make_shared<Microcontroller>();
    const std::string location = simboard::SimBus::instance().plug(chip);
    std::unique_ptr<usbfn::UsbDevice> handle;
    // Opened before the download so that the end of the test can show what becomes of a handle
    // that outlives the chip.
    ASSERT_EQ(simboard::transport()->open(location, &handle), UsbStatus::Ok);
    auto present = simboard::SimBus::instance().present();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].vendorId, board::kDefaultLoaderVendorId);
    EXPECT_EQ(present[0].productId, board::kDefaultLoaderProductId);

    load(*chip, loader::DeviceFirmwareTable);
    EXPECT_FALSE(chip->leftBus());
    EXPECT_EQ(cpu(*chip, 0), UsbStatus::Ok) << "the release itself is answered";
    EXPECT_EQ(chip->running(), Microcontroller::Program::Device);
    EXPECT_TRUE(chip->leftBus());

    present = simboard::SimBus::instance().present();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].location, location);
    EXPECT_EQ(present[0].vendorId, board::vendorId());
    EXPECT_EQ(present[0].productId, board::kProductId);
    // The bus and the chip must name the same board object, not two alike.
    EXPECT_EQ(simboard::SimBus::instance().device(location), chip->board());
    // What was opened on the unprogrammed chip is gone with it.
    uint8_t byte = 1;
    size_t moved = 0;
    // Both ways in are closed: the old handle and a direct call on the chip.
    EXPECT_EQ(handle->controlTransfer({0x40, 0xA0, 0xE600, 0, 1}, &byte, &moved), UsbStatus::NoDevice);
    EXPECT_EQ(cpu(*chip, 1), UsbStatus::NoDevice);
}

TEST_F(MicrocontrollerTest, AnIncompleteDeviceImageDoesNotRunAsTheBoard) {
    Microcontroller chip;
    load(chip, loader::DeviceFirmwareTable);
    const loader::FirmwareRecord& some = loader::DeviceFirmwareTable[100];
    std::vector<uint8_t> changed(some.Data, some.Data + some.Length);
    // Inverting all bits guarantees a byte that differs from the image, whatever it was. The copy
    // is then written over the same address, so one wrong byte in an otherwise whole image is what
    // the release meets.
    changed[0] ^= 0xFF;
    write(chip, board::RequestInternalLoad, some.Address, changed);
    EXPECT_EQ(cpu(chip, 0), UsbStatus::Ok);
    // The release is answered as usual, but an image that does not match is not run and the chip
    // stays on the bus.
    EXPECT_EQ(chip.running(), Microcontroller::Program::None);
    EXPECT_FALSE(chip.leftBus());
    EXPECT_EQ(chip.board(), nullptr);
}

TEST_F(MicrocontrollerTest, AChipOfTheOtherGenerationObeysTheOtherAddress) {
    MicrocontrollerConfig config;
    config.cpuControlAddress = board::CpuResetRegisterLow;
    Microcontroller chip(config);
    load(chip, loader::DeviceFirmwareTable);
    // The mirror image of the default chip: here 0xE600 is answered without effect and the low
    // address releases the CPU.
    EXPECT_EQ(cpu(chip, 0, board::CpuResetRegisterHigh), UsbStatus::Ok);
    EXPECT_FALSE(chip.leftBus());
    EXPECT_EQ(cpu(chip, 0, board::CpuResetRegisterLow), UsbStatus::Ok);
    EXPECT_TRUE(chip.leftBus());
}

TEST_F(MicrocontrollerTest, InjectedFailuresChangeNothing) {
    Microcontroller chip;
    // Lets 1 request through and fails the next 2. Of the four sent below, the second and third
    // time out and the fourth works again.
    chip.failRequests(1, 2, UsbStatus::Timeout);
    EXPECT_EQ(write(chip, board::RequestInternalLoad, 0x0010, {1}), UsbStatus::Ok);
    EXPECT_EQ(write(chip, board::RequestInternalLoad, 0x0011, {2}), UsbStatus::Timeout);
    EXPECT_EQ(cpu(chip, 0), UsbStatus::Timeout);
    EXPECT_EQ(write(chip, board::RequestInternalLoad, 0x0012, {3}), UsbStatus::Ok);
    auto memory = chip.internalMemory();
    EXPECT_EQ(memory[0x10], 1);
    EXPECT_EQ(memory[0x11], 0);
    EXPECT_EQ(memory[0x12], 3);
    // The release was one of the failed requests, so the CPU must not have started.
    EXPECT_TRUE(chip.cpuHeld());
    ASSERT_EQ(chip.requests().size(), 4u);
    EXPECT_EQ(chip.requests()[1].data, std::vector<uint8_t>{2}) << "a failed request is still recorded";
}

// Settings are process-wide; each case sets and clears its own.
class ScopedSetting {
public:
    // Overwrites an existing value, and the destructor removes the setting rather than restoring
    // what was there. Only the name's pointer is kept, so the name must outlive the object; the
    // value is copied by the environment.
    ScopedSetting(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedSetting() { ::unsetenv(name_); }

private:
    const char* name_;
};

TEST_F(MicrocontrollerTest, TheSimulatedBusPlugsOneInForTheSetting) {
    ScopedSetting unprogrammed("JBX_SIM_UNPROGRAMMED", "1");
    ScopedSetting product("JBX_LOADER_PRODUCT_ID", "0x3301");
    // Comes after the settings are in place, so that the bus is set up again with them in force.
    simboard::SimBus::instance().reset();
    auto present = simboard::transport()->enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].vendorId, board::kDefaultLoaderVendorId);
    EXPECT_EQ(present[0].productId, 0x3301);
    EXPECT_NE(std::dynamic_pointer_cast<Microcontroller>(simboard::SimBus::instance().device(present[0].location)),
              nullptr);
}

// The unprogrammed board writes its requests to the trace file as a programmed one does, named after its
// slot.
TEST_F(MicrocontrollerTest, TracesItsRequestsToTheSettingsFile) {
    const jbxtest::TempDir folder("jbx-chip-trace");
    const std::string trace = folder.file("trace.log");
    {
        // The inner scope removes both settings and drops the chip's pointer before the trace is
        // read.
        ScopedSetting unprogrammed("JBX_SIM_UNPROGRAMMED", "1");
        ScopedSetting file("JBX_SIM_TRACE", trace.c_str());
        simboard::SimBus::instance().reset();
        auto present = simboard::transport()->enumerate();
        ASSERT_EQ(present.size(), 1u);
        auto chip = std::dynamic_pointer_cast<Microcontroller>(simboard::SimBus::instance().device(present[0].location));
        ASSERT_TRUE(chip);
        EXPECT_EQ(cpu(*chip, 1), UsbStatus::Ok);
        EXPECT_EQ(write(*chip, board::RequestExternalLoad, 0x2000, {1, 2}), UsbStatus::Stall);  // no helper runs
    }
    std::ifstream in(trace);
    std::stringstream lines;
    lines << in.rdbuf();
    // Each request gives one line in the order sent, and the stalled one is traced with its data
    // as well.
    EXPECT_EQ(lines.str(),
              "sim-1 vendor out 0xA0 RequestInternalLoad value 0xE600 index 0 length 1 data 01 -> OK\n"
              "sim-1 vendor out 0xA3 RequestExternalLoad value 0x2000 index 0 length 2 data 01 02 -> STALL\n");
}

}  // namespace
