// The firmware download as the micro-controller receives it.
#include <cstring>

#include "loader_fixture.h"

namespace loadertest {
namespace {

using wdm::STATUS_INSUFFICIENT_RESOURCES;
using wdm::STATUS_SUCCESS;
using wdm::UsbBusDriver;

// The whole download, in order: the CPU held, the helper, the helper runs, the device image's two
// passes, held again, the device image runs.
std::vector<Expected> wholeDownload() {
    std::vector<Expected> all;
    auto add = [&all](const std::vector<Expected>& part) { all.insert(all.end(), part.begin(), part.end()); };
    add(cpuReset(1));
    add(recordsOf(loader::HelperFirmwareTable));
    add(cpuReset(0));
    add(recordsOf(loader::DeviceFirmwareTable));
    add(cpuReset(1));
    add(cpuReset(0));
    return all;
}

// Keeps a copy of the block a request carries, and completes the request.
wdm::URB capturedBlock;
wdm::NTSTATUS captureBlock(wdm::DEVICE_OBJECT*, wdm::IRP* irp) {
    auto* urb = static_cast<wdm::URB*>(wdm::IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    std::memcpy(&capturedBlock, urb, sizeof capturedBlock);
    irp->IoStatus.Status = wdm::STATUS_SUCCESS;
    wdm::IoCompleteRequest(irp, wdm::IO_NO_INCREMENT);
    return wdm::STATUS_SUCCESS;
}

class DownloadTest : public LoaderFixture, public ::testing::WithParamInterface<UsbBusDriver::Completion> {};

TEST_P(DownloadTest, TheStartSendsTheWholeDownloadAndTheBoardComesBack) {
    bus->setCompletion(GetParam());
    ASSERT_EQ(system->deviceArrived(pdo()), STATUS_SUCCESS);

    std::vector<Request> got = controlRequests();
    ASSERT_EQ(got.size(), 555u);
    expectSequence(got, wholeDownload());
    // The edges a reader checks first.
    EXPECT_EQ(got[0].setup.wValue, 0x7F92);
    EXPECT_EQ(got[0].data, std::vector<uint8_t>{1});
    EXPECT_EQ(got[1].setup.wValue, 0xE600);
    EXPECT_EQ(got[553].setup.wValue, 0x7F92);
    EXPECT_EQ(got[554].setup.wValue, 0xE600);
    EXPECT_EQ(got[554].data, std::vector<uint8_t>{0});
    EXPECT_EQ(got[4].setup.wValue, 0x0368);
    EXPECT_EQ(got[4].setup.wLength, 16);
    EXPECT_EQ(got[67].setup.wValue, 0x19C2);
    EXPECT_EQ(got[67].setup.wLength, 10);
    for (const Request& r : got) EXPECT_EQ(r.status, usbfn::UsbStatus::Ok);

    // The device image ran: the chip left the bus and the board took its slot.
    EXPECT_TRUE(chip->leftBus());
    auto now = simboard::SimBus::instance().device(location);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->productId(), board::kProductId);
    EXPECT_EQ(now, chip->board());
    // The device stays until the system removes it; the bus driver saw one request per write.
    EXPECT_EQ(bus->vendorRequests().size(), 555u);
    EXPECT_EQ(extension()->OutstandingRequests, 1);
}

INSTANTIATE_TEST_SUITE_P(Completion, DownloadTest,
                         ::testing::Values(UsbBusDriver::Completion::Inline, UsbBusDriver::Completion::Worker),
                         [](const auto& test) {
                             return test.param == UsbBusDriver::Completion::Inline ? "Inline" : "Worker";
                         });

TEST_F(LoaderFixture, RecordsAreSplitAtTheTopOfInternalMemory) {
    add();
    // A running helper, so that the external write is taken.
    loader::DownloadRecords(fdo(), loader::HelperFirmwareTable);
    loader::SetCpuReset(fdo(), 0);
    ASSERT_EQ(chip->running(), Microcontroller::Program::Helper);
    chip->clearRequests();

    const loader::FirmwareRecord table[] = {record(0x1B3F, 1, 0x40), record(0x1B40, 5, 0x50), record(0x0010, 5, 0x60),
                                            endRecord()};
    EXPECT_EQ(loader::DownloadRecords(fdo(), table), STATUS_SUCCESS);
    expectSequence(controlRequests(), {{board::RequestExternalLoad, 0x1B40, {0x50, 0x51, 0x52, 0x53, 0x54}},
                                       cpuReset(1)[0],
                                       cpuReset(1)[1],
                                       {board::RequestInternalLoad, 0x1B3F, {0x40}},
                                       {board::RequestInternalLoad, 0x0010, {0x60, 0x61, 0x62, 0x63, 0x64}}});
    auto external = chip->externalMemory();
    EXPECT_EQ(std::vector<uint8_t>(external.begin() + 0x1B40, external.begin() + 0x1B46),
              (std::vector<uint8_t>{0x50, 0x51, 0x52, 0x53, 0x54, 0x00}))
        << "exactly Length bytes reach the board";
}

TEST_F(LoaderFixture, ATableOfOnlyTheEndRecordSendsOnlyTheCpuHold) {
    add();
    const loader::FirmwareRecord table[] = {endRecord(), record(0x0100, 16)};
    EXPECT_EQ(loader::DownloadRecords(fdo(), table), STATUS_SUCCESS);
    expectSequence(controlRequests(), cpuReset(1));
}

// A failed write at the first, a middle and the last record of each image (the index of the request in
// the whole download): the download ends there, the CPU is held once more and never released, and the
// start fails with the write's status.
struct FailedRecordCase {
    const char* name;
    size_t failing;
};

void PrintTo(const FailedRecordCase& c, std::ostream* os) { *os << c.name; }

class FailedRecordTest : public LoaderFixture, public ::testing::WithParamInterface<FailedRecordCase> {};

TEST_P(FailedRecordTest, EndsTheDownloadWithTheCpuHeld) {
    const size_t failing = GetParam().failing;
    chip->failRequests(failing);
    EXPECT_EQ(system->deviceArrived(pdo()), wdm::STATUS_UNSUCCESSFUL) << "the start reports the failed write";

    std::vector<Request> got = controlRequests();
    ASSERT_GT(got.size(), failing);
    EXPECT_EQ(got[failing].status, usbfn::UsbStatus::Stall);
    std::vector<Expected> all = wholeDownload();
    ASSERT_TRUE(all[failing].request == board::RequestInternalLoad && all[failing].address != board::CpuResetRegisterLow &&
                all[failing].address != board::CpuResetRegisterHigh)
        << "the case names a record write";
    std::vector<Expected> expected(all.begin(), all.begin() + failing + 1);
    for (const Expected& e : cpuReset(1)) expected.push_back(e);
    expectSequence(got, expected);
    // No release of the CPU after the failure, and half an image does not run as the board.
    for (size_t i = failing; i < got.size(); ++i) {
        const bool resetWrite = got[i].setup.wValue == board::CpuResetRegisterLow ||
                                got[i].setup.wValue == board::CpuResetRegisterHigh;
        EXPECT_FALSE(resetWrite && got[i].data == std::vector<uint8_t>{0}) << "request " << i << " releases the CPU";
    }
    EXPECT_TRUE(chip->cpuHeld());
    EXPECT_FALSE(chip->leftBus());
    EXPECT_EQ(simboard::SimBus::instance().device(location), chip);
}

INSTANTIATE_TEST_SUITE_P(Records, FailedRecordTest,
                         ::testing::Values(FailedRecordCase{"HelperFirst", 4}, FailedRecordCase{"HelperMiddle", 33},
                                           FailedRecordCase{"HelperLast", 4 + 58}, FailedRecordCase{"DeviceFirst", 67},
                                           FailedRecordCase{"DeviceMiddle", 67 + 241},
                                           FailedRecordCase{"DeviceLast", 67 + 483}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LoaderFixture, AFailedExternalWriteEndsTheTable) {
    add();
    // The CPU is held: no image offers external loads, so the first one stalls and nothing follows it.
    const loader::FirmwareRecord table[] = {record(0x2000, 4), record(0x3000, 4), record(0x0200, 3), record(0x0300, 2),
                                            endRecord()};
    EXPECT_EQ(loader::DownloadRecords(fdo(), table), wdm::STATUS_UNSUCCESSFUL);
    std::vector<Request> got = controlRequests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].setup.bRequest, board::RequestExternalLoad);
    EXPECT_EQ(got[0].status, usbfn::UsbStatus::Stall);
}

// The result of a routine is success or the status of the write that failed, which is the last one sent:
// SetCpuReset's first write is not looked at; the hold between a table's passes is.
struct ResultCase {
    const char* name;
    bool records;  // DownloadRecords over three internal records; otherwise SetCpuReset (1)
    int failing;   // the control request that stalls, counted from 0; -1: none
    wdm::NTSTATUS status;
    size_t requests;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ResultTest : public LoaderFixture, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultTest, IsTheStatusOfTheFailedWrite) {
    const ResultCase& c = GetParam();
    add();
    if (c.failing >= 0) chip->failRequests(size_t(c.failing));
    const loader::FirmwareRecord table[] = {record(0x0100, 4), record(0x0200, 4), record(0x0300, 4), endRecord()};
    EXPECT_EQ(c.records ? loader::DownloadRecords(fdo(), table) : loader::SetCpuReset(fdo(), 1), c.status);
    EXPECT_EQ(controlRequests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, ResultTest,
    ::testing::Values(ResultCase{"CpuResetAnswered", false, -1, STATUS_SUCCESS, 2},
                      ResultCase{"CpuResetFirstWriteStalls", false, 0, STATUS_SUCCESS, 2},
                      ResultCase{"CpuResetSecondWriteStalls", false, 1, wdm::STATUS_UNSUCCESSFUL, 2},
                      ResultCase{"RecordsAnswered", true, -1, STATUS_SUCCESS, 5},
                      ResultCase{"HoldBetweenThePassesStalls", true, 1, wdm::STATUS_UNSUCCESSFUL, 2},
                      ResultCase{"MiddleRecordStalls", true, 3, wdm::STATUS_UNSUCCESSFUL, 4},
                      ResultCase{"LastRecordStalls", true, 4, wdm::STATUS_UNSUCCESSFUL, 5}),
    [](const auto& test) { return std::string(test.param.name); });

// Pool allocations of a download, in order: SetCpuReset, helper records, its SetCpuReset, SetCpuReset,
// device records, its SetCpuReset, SetCpuReset, SetCpuReset. A step without its block ends the download
// like a failed write: the CPU is held once more (with a block of its own, when one is left).
struct PoolCase {
    const char* name;
    int skip, count;
    size_t requests;
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class NoPoolBlockTest : public LoaderFixture, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(NoPoolBlockTest, EndsTheDownloadAtTheStep) {
    const PoolCase& c = GetParam();
    wdm::testing::failPoolAllocations(c.skip, c.count);
    EXPECT_EQ(system->deviceArrived(pdo()), c.count == 0 ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES);
    std::vector<Request> got = controlRequests();
    EXPECT_EQ(got.size(), c.requests);
    for (const auto& allocation : wdm::testing::poolAllocations()) {
        EXPECT_EQ(allocation.type, wdm::NonPagedPool);
        EXPECT_EQ(allocation.bytes, 80u);
        EXPECT_EQ(allocation.tag, 0x206D6457u);
    }
    if (c.count == 0) return;
    EXPECT_TRUE(chip->cpuHeld());
    if (got.size() >= 2) expectSequence({got.end() - 2, got.end()}, cpuReset(1));
}

INSTANTIATE_TEST_SUITE_P(Steps, NoPoolBlockTest,
                         ::testing::Values(PoolCase{"None", 0, 0, 555}, PoolCase{"Never", 0, -1, 0},
                                           PoolCase{"FirstHold", 0, 1, 2}, PoolCase{"HelperRecords", 1, 1, 4},
                                           PoolCase{"HoldInsideHelper", 2, 1, 4}, PoolCase{"DeviceRecords", 4, 1, 67},
                                           PoolCase{"LastRelease", 7, 1, 555}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LoaderFixture, WithoutAPoolBlockTheRoutinesSayWhy) {
    add();
    wdm::testing::failPoolAllocations(0, -1);
    EXPECT_EQ(loader::SetCpuReset(fdo(), 1), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(loader::DownloadRecords(fdo(), loader::HelperFirmwareTable), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(loader::DownloadFirmware(fdo()), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(controlRequests().empty());
    EXPECT_EQ(wdm::testing::poolAllocations().size(), 2u + 2u)
        << "a table without a block takes no second one; the download stops at its first step and its hold";
}

TEST_F(LoaderFixture, ARequestThatCannotBeBuiltIsNotSent) {
    add();
    wdm::testing::failIrpAllocations(1);
    // The first CPU write has no request; the second goes out and is the result.
    EXPECT_EQ(loader::SetCpuReset(fdo(), 1), STATUS_SUCCESS);
    expectSequence(controlRequests(), {cpuReset(1)[1]});
}

TEST_F(LoaderFixture, EachRequestBlockIsAZeroFilledVendorBlockOfEightyBytes) {
    add();
    loader::SetCpuReset(fdo(), 1);
    auto received = bus->received();
    ASSERT_EQ(received.size(), 2u);
    for (const wdm::BusRequest& r : received) {
        EXPECT_EQ(r.stack.MajorFunction, wdm::IRP_MJ_INTERNAL_DEVICE_CONTROL);
        EXPECT_EQ(r.stack.Parameters.DeviceIoControl.IoControlCode, wdm::IOCTL_INTERNAL_USB_SUBMIT_URB);
        EXPECT_EQ(r.stack.Parameters.DeviceIoControl.InputBufferLength, 0u);
        EXPECT_EQ(r.stack.Parameters.DeviceIoControl.OutputBufferLength, 0u);
    }
    // The block itself is gone with its pool block; check one built the same way while it lives.
    // Intercept at the bus's own driver object for one call.
    wdm::DRIVER_DISPATCH saved = pdo()->DriverObject->MajorFunction[wdm::IRP_MJ_INTERNAL_DEVICE_CONTROL];
    pdo()->DriverObject->MajorFunction[wdm::IRP_MJ_INTERNAL_DEVICE_CONTROL] = captureBlock;
    loader::SetCpuReset(fdo(), 0);
    pdo()->DriverObject->MajorFunction[wdm::IRP_MJ_INTERNAL_DEVICE_CONTROL] = saved;

    const auto& r = capturedBlock.UrbControlVendorClassRequest;
    EXPECT_EQ(r.Hdr.Length, 80);
    EXPECT_EQ(r.Hdr.Function, 0x17);
    EXPECT_EQ(r.Hdr.Status, 0);
    EXPECT_EQ(r.Hdr.UsbdDeviceHandle, nullptr);
    EXPECT_EQ(r.TransferFlags, 0u);
    EXPECT_EQ(r.TransferBufferLength, 1u);
    EXPECT_EQ(r.TransferBufferMDL, nullptr);
    EXPECT_EQ(r.UrbLink, nullptr);
    EXPECT_EQ(r.HcdArea[0], nullptr);
    EXPECT_EQ(r.RequestTypeReservedBits, 0);
    EXPECT_EQ(r.Request, 0xA0);
    EXPECT_EQ(r.Value, 0xE600);
    EXPECT_EQ(r.Index, 0);
    EXPECT_EQ(r.Reserved1, 0);
}

}  // namespace
}  // namespace loadertest
