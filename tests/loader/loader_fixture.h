// An unprogrammed simulated board on the simulated bus, the bus driver over it, and the system with the
// loader driver loaded. Every test ends with nothing of the kernel left alive.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loader/Jbx4700Ldr.h"
#include "simboard/microcontroller.h"
#include "simboard/simboard.h"
#include "usbfn/protocol.h"
#include "wdm/pnp_manager.h"
#include "wdm/testing.h"
#include "wdm/usb_bus.h"

namespace loadertest {

using simboard::Microcontroller;
using simboard::Request;

class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        wdm::testing::reset();
        simboard::SimBus::instance().clear();
        chip = std::make_shared<Microcontroller>();
        location = simboard::SimBus::instance().plug(chip);
        std::unique_ptr<usbfn::UsbDevice> handle;
        ASSERT_EQ(simboard::transport()->open(location, &handle), usbfn::UsbStatus::Ok);
        bus = std::make_unique<wdm::UsbBusDriver>(std::move(handle), location);
        system = std::make_unique<wdm::PnpManager>(&loader::DriverEntry);
    }

    void TearDown() override {
        system.reset();  // removes what is left and unloads the driver
        bus.reset();
        simboard::SimBus::instance().clear();
        EXPECT_EQ(wdm::testing::devicesAlive(), 0u);
        EXPECT_EQ(wdm::testing::irpsAlive(), 0u);
        EXPECT_EQ(wdm::testing::poolBlocksInUse(), 0u);
        wdm::testing::reset();
    }

    wdm::DEVICE_OBJECT* pdo() const { return bus->physicalDevice(); }
    // The loader's device object, once AddDevice has run.
    wdm::DEVICE_OBJECT* fdo() const { return pdo()->AttachedDevice; }
    loader::LoaderDeviceExtension* extension() const {
        return static_cast<loader::LoaderDeviceExtension*>(fdo()->DeviceExtension);
    }
    // AddDevice alone: the driver's device on the stack, the board not started.
    void add() { ASSERT_EQ(system->addDevice(pdo()), wdm::STATUS_SUCCESS); }

    std::vector<Request> controlRequests() const {
        std::vector<Request> control;
        for (const Request& r : chip->requests())
            if (r.kind == Request::Kind::Control) control.push_back(r);
        return control;
    }

    std::shared_ptr<Microcontroller> chip;
    std::string location;
    std::unique_ptr<wdm::UsbBusDriver> bus;
    std::unique_ptr<wdm::PnpManager> system;
};

// A request the download is expected to send: vendor out, index 0.
struct Expected {
    uint8_t request;
    uint16_t address;
    std::vector<uint8_t> data;
};

inline std::vector<Expected> cpuReset(uint8_t value) {
    return {{board::RequestInternalLoad, board::CpuResetRegisterLow, {value}},
            {board::RequestInternalLoad, board::CpuResetRegisterHigh, {value}}};
}

// DownloadRecords' sequence for a table: external records, the CPU held, internal records.
inline std::vector<Expected> recordsOf(const loader::FirmwareRecord* table) {
    std::vector<Expected> sequence;
    for (const loader::FirmwareRecord* r = table; r->Type == 0; ++r)
        if (r->Address > board::InternalMemoryTop)
            sequence.push_back({board::RequestExternalLoad, r->Address, {r->Data, r->Data + r->Length}});
    for (const Expected& e : cpuReset(1)) sequence.push_back(e);
    for (const loader::FirmwareRecord* r = table; r->Type == 0; ++r)
        if (r->Address <= board::InternalMemoryTop)
            sequence.push_back({board::RequestInternalLoad, r->Address, {r->Data, r->Data + r->Length}});
    return sequence;
}

inline void expectSequence(const std::vector<Request>& got, const std::vector<Expected>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(got[i].setup.bmRequestType, 0x40);
        EXPECT_EQ(got[i].setup.bRequest, expected[i].request);
        EXPECT_EQ(got[i].setup.wValue, expected[i].address);
        EXPECT_EQ(got[i].setup.wIndex, 0);
        EXPECT_EQ(got[i].setup.wLength, expected[i].data.size());
        EXPECT_EQ(got[i].data, expected[i].data);
    }
}

inline loader::FirmwareRecord record(uint16_t address, uint8_t length, uint8_t fill = 0x10) {
    loader::FirmwareRecord r{};
    r.Length = length;
    r.Address = address;
    r.Type = loader::DataRecord;
    for (int i = 0; i < 16; ++i) r.Data[i] = uint8_t(fill + i);
    return r;
}

inline loader::FirmwareRecord endRecord() {
    loader::FirmwareRecord r{};
    r.Type = loader::EndRecord;
    return r;
}

}  // namespace loadertest
