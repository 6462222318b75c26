// The bus driver: request blocks become control transfers on the transport, completed inline or from its
// own thread; held requests; the PnP manager's requests at the bottom of a stack.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "wdm/pnp_manager.h"
#include "wdm/testing.h"
#include "wdm/usb_bus.h"

using namespace wdm;
namespace kt = wdm::testing;
using usbfn::SetupPacket;
using usbfn::UsbStatus;

namespace {

// A device that answers every control transfer with a set status, echoing a pattern for IN transfers.
class FakeDevice : public usbfn::UsbDevice {
public:
    // The bus takes sole ownership of the device, so the test reads what happened through this
    // separately owned record, which both sides keep alive.
    struct Shared {
        std::vector<SetupPacket> setups;
        std::vector<std::vector<uint8_t>> sent;
        UsbStatus answer = UsbStatus::Ok;
        std::thread::id thread;
    };
    explicit FakeDevice(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    UsbStatus controlTransfer(const SetupPacket& setup, uint8_t* data, size_t* transferred) override {
        shared_->setups.push_back(setup);
        shared_->thread = std::this_thread::get_id();
        // Bit 7 of bmRequestType is the direction, set for device to host. An IN transfer still
        // appends an empty entry to `sent`, so that `sent[i]` goes on describing `setups[i]`.
        if (setup.bmRequestType & 0x80) {
            for (size_t i = 0; i < setup.wLength; ++i) data[i] = uint8_t(0xA0 + i);
            shared_->sent.emplace_back();
        } else {
            shared_->sent.emplace_back(data, data + setup.wLength);
        }
        *transferred = shared_->answer == UsbStatus::Ok ? setup.wLength : 0;
        // A failing answer reports zero bytes, yet the setup packet has been recorded and an IN
        // buffer already filled, so tests can tell a failed transfer from one that was not
        // attempted.
        return shared_->answer;
    }
    UsbStatus bulkOut(uint8_t, const uint8_t*, size_t, size_t*) override { return UsbStatus::NotSupported; }
    UsbStatus clearHalt(uint8_t) override { return UsbStatus::Ok; }
    UsbStatus abortEndpoint(uint8_t) override { return UsbStatus::Ok; }
    UsbStatus resetDevice() override { return UsbStatus::Ok; }
    bool attached() override { return true; }

private:
    std::shared_ptr<Shared> shared_;
};

class UsbBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        kt::reset();
        shared = std::make_shared<FakeDevice::Shared>();
        bus = std::make_unique<UsbBusDriver>(std::make_unique<FakeDevice>(shared), "fake-1");
    }
    void TearDown() override {
        // The bus has to go before the counts are read, because its physical device must no longer
        // be alive when devicesAlive is expected to be zero.
        bus.reset();
        EXPECT_EQ(kt::irpsAlive(), 0u);
        EXPECT_EQ(kt::devicesAlive(), 0u);
    }

    // Submits one block the way a function driver does, waiting when the bus pends it.
    NTSTATUS submit(URB* urb) {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        // The event and status block live in this frame and are written at completion, so the
        // function must not return while the request is pending.
        IO_STATUS_BLOCK ioStatus;
        IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, bus->physicalDevice(), nullptr, 0,
                                                 nullptr, 0, TRUE, &done, &ioStatus);
        // The block pointer goes into the next stack location because no driver owns the request
        // yet; IoCallDriver makes that location the bus driver's current one.
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
        NTSTATUS status = IoCallDriver(bus->physicalDevice(), irp);
        // A request finished inline has its status in the return value; a pended one has it in
        // ioStatus, valid only after the event is set. The IRP itself is not touched after
        // IoCallDriver, since completion may already have released it.
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            status = ioStatus.Status;
        }
        return status;
    }

    // The block is returned by value but holds only a pointer to `buffer`, so the caller's buffer
    // must live until submit returns.
    static URB vendorBlock(ULONG flags, UCHAR request, USHORT value, USHORT index, uint8_t* buffer, ULONG length) {
        URB urb;
        // Clearing the whole union first keeps stack garbage out of the fields that the builder
        // does not set.
        std::memset(&urb, 0, sizeof urb);
        UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(URB_CONTROL_VENDOR_OR_CLASS_REQUEST), flags, 0,
                              request, value, index, buffer, nullptr, length, nullptr);
        return urb;
    }

    std::shared_ptr<FakeDevice::Shared> shared;
    std::unique_ptr<UsbBusDriver> bus;
};

TEST_F(UsbBusTest, AVendorBlockGoesOutAsOneControlTransfer) {
    uint8_t out[3] = {1, 2, 3};
    URB urb = vendorBlock(USBD_TRANSFER_DIRECTION_OUT, 0xA0, 0xE600, 0, out, sizeof out);
    EXPECT_EQ(submit(&urb), STATUS_SUCCESS);
    ASSERT_EQ(shared->setups.size(), 1u);
    const SetupPacket& s = shared->setups[0];
    // 0x40 is host to device (bit 7 clear), type vendor (bits 6 and 5 hold 2) and recipient device
    // (low bits 0).
    EXPECT_EQ(s.bmRequestType, 0x40);
    EXPECT_EQ(s.bRequest, 0xA0);
    EXPECT_EQ(s.wValue, 0xE600);
    EXPECT_EQ(s.wIndex, 0);
    EXPECT_EQ(s.wLength, 3);
    EXPECT_EQ(shared->sent[0], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    // On return this field holds the bytes actually moved, here all 3; the failure test below
    // expects it to drop to 0.
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, 3u);

    uint8_t in[4] = {};
    urb = vendorBlock(USBD_TRANSFER_DIRECTION_IN, 0x82, 0, 2, in, sizeof in);
    EXPECT_EQ(submit(&urb), STATUS_SUCCESS);
    // The same vendor and device bits as before with the IN direction added: 0x80 | 0x40 = 0xC0.
    // The fake fills byte i with 0xA0 + i, so the last of four bytes is 0xA3.
    EXPECT_EQ(shared->setups[1].bmRequestType, 0xC0);
    EXPECT_EQ(in[3], 0xA3);
    // The bus's own log keeps the payload for both directions: the bytes sent for OUT, and the
    // bytes that the device returned for IN.
    auto vendor = bus->vendorRequests();
    ASSERT_EQ(vendor.size(), 2u);
    EXPECT_EQ(vendor[0].data, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(vendor[1].data, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
}

// One transport result and the two places where it must surface: the request's NTSTATUS and the
// USBD status in the block header.
struct FailureCase {
    UsbStatus usb;
    NTSTATUS status;
    USBD_STATUS usbd;
};

// GoogleTest finds this by argument-dependent lookup and shows the status name in failure output
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << usbfn::usbStatusName(c.usb); }

class UsbBusFailureTest : public UsbBusTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(UsbBusFailureTest, TransportFailuresBecomeStatuses) {
    // The answer must be set before submit, because the fake reads it during the transfer.
    shared->answer = GetParam().usb;
    uint8_t byte = 1;
    URB urb = vendorBlock(USBD_TRANSFER_DIRECTION_OUT, 0xA0, 0x1000, 0, &byte, 1);
    EXPECT_EQ(submit(&urb), GetParam().status);
    EXPECT_EQ(urb.UrbHeader.Status, GetParam().usbd);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, 0u);
}

// The last argument turns each status name into the test's suffix, so the names must be distinct
// and contain only characters that GoogleTest accepts in a test name.
INSTANTIATE_TEST_SUITE_P(Statuses, UsbBusFailureTest,
                         ::testing::Values(FailureCase{UsbStatus::Stall, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID},
                                           FailureCase{UsbStatus::NoDevice, STATUS_NO_SUCH_DEVICE, USBD_STATUS_DEVICE_GONE},
                                           FailureCase{UsbStatus::Timeout, STATUS_IO_TIMEOUT, USBD_STATUS_DEV_NOT_RESPONDING}),
                         [](const auto& test) { return std::string(usbfn::usbStatusName(test.param.usb)); });

TEST_F(UsbBusTest, BlocksItCannotCarryAreRefusedWithoutATransfer) {
    uint8_t byte = 0;
    // Flags of 0 mean an OUT transfer, and the block is otherwise well formed, so the function
    // code changed next is the only reason for refusal.
    URB wrongFunction = vendorBlock(0, 0xA0, 0, 0, &byte, 1);
    wrongFunction.UrbHeader.Function = 0x0008;  // a control transfer with a setup packet of the caller's
    EXPECT_EQ(submit(&wrongFunction), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(wrongFunction.UrbHeader.Status, USBD_STATUS_INVALID_URB_FUNCTION);
    // A length of 1 with no buffer leaves nothing to send from; the bus has to notice before the
    // transport would dereference the pointer.
    URB noBuffer = vendorBlock(0, 0xA0, 0, 0, nullptr, 1);
    EXPECT_EQ(submit(&noBuffer), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(shared->setups.empty());
}

TEST_F(UsbBusTest, TheWorkerCompletesPendedRequestsOnItsOwnThread) {
    bus->setCompletion(UsbBusDriver::Completion::Worker);
    uint8_t byte = 1;
    // Each block lives for one pass of the loop. That works with a pending bus because submit
    // waits for completion before the block goes out of scope.
    for (int i = 0; i < 3; ++i) {
        URB urb = vendorBlock(0, 0xA0, USHORT(0x100 + i), 0, &byte, 1);
        EXPECT_EQ(submit(&urb), STATUS_SUCCESS);
    }
    ASSERT_EQ(shared->setups.size(), 3u);
    // The values sent are 0x100, 0x101 and 0x102, so the third setup packet shows that order was
    // kept.
    EXPECT_EQ(shared->setups[2].wValue, 0x102);
    EXPECT_NE(shared->thread, std::this_thread::get_id());
}

NTSTATUS trivialEntry(DRIVER_OBJECT*, UNICODE_STRING*) { return STATUS_SUCCESS; }

TEST_F(UsbBusTest, HeldRequestsWaitUntilReleasedOrCancelled) {
    PnpManager system(trivialEntry);  // no AddDevice: requests go straight to the physical device
    // The predicate picks requests by stack location; here every PnP request stops at the bus,
    // whatever its minor function.
    bus->hold([](const IO_STACK_LOCATION& s) { return s.MajorFunction == IRP_MJ_PNP; });
    IoResult started, queried;
    // Starting the device waits for the request to finish, so it needs its own thread; on this one
    // it would block before releaseHeld could be reached.
    std::thread starter([&] { started = system.start(bus->physicalDevice()); });
    // Without this wait, the check that the device has not started could pass merely because the
    // other thread had not sent its request yet.
    bus->waitUntilHeld(1);
    EXPECT_FALSE(bus->started());
    bus->releaseHeld();
    // Joining comes before reading `started`, which the other thread writes.
    starter.join();
    EXPECT_EQ(started.status, STATUS_SUCCESS);
    EXPECT_TRUE(bus->started());

    bus->hold([](const IO_STACK_LOCATION& s) { return s.MajorFunction == IRP_MJ_PNP; });
    DEVICE_CAPABILITIES caps;
    std::thread querier([&] { queried = system.queryCapabilities(bus->physicalDevice(), &caps); });
    bus->waitUntilHeld(1);
    // Unlike a release, this ends the held request with STATUS_CANCELLED, which the waiting caller
    // gets as its result.
    bus->cancelHeld();
    querier.join();
    EXPECT_EQ(queried.status, STATUS_CANCELLED);
}

TEST_F(UsbBusTest, TheBottomOfTheStackAnswersThePnpManager) {
    PnpManager system(trivialEntry);
    DEVICE_OBJECT* pdo = bus->physicalDevice();
    // The failure is armed for a single start, so the second attempt on the same device goes
    // through.
    bus->failStart(STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(system.start(pdo).status, STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(system.start(pdo).status, STATUS_SUCCESS) << "the failure is for one start";

    DEVICE_CAPABILITIES caps;
    caps.Version = 1;
    EXPECT_EQ(system.queryCapabilities(pdo, &caps).status, STATUS_SUCCESS);
    EXPECT_EQ(caps.Removable, 1u);
    EXPECT_EQ(caps.SurpriseRemovalOK, 0u);

    EXPECT_EQ(system.setPower(pdo, PowerDeviceD3).status, STATUS_SUCCESS);
    EXPECT_EQ(bus->powerState(), PowerDeviceD3);
    EXPECT_EQ(system.send(pdo, IRP_MJ_PNP, IRP_MN_STOP_DEVICE).status, STATUS_NOT_SUPPORTED)
        << "a PnP request nobody handles keeps its status";
    // Both the status and the information count are set, to show that a request outside PnP and
    // power brings the two back unchanged.
    bus->setPassThroughResult(STATUS_DEVICE_BUSY, 9);
    IoResult read = system.send(pdo, IRP_MJ_READ, 0);
    EXPECT_EQ(read.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(read.information, 9u);
    // Removal comes last because the earlier requests need the device still present.
    EXPECT_EQ(system.remove(pdo).status, STATUS_SUCCESS);
    EXPECT_TRUE(bus->removed());
}

}  // namespace
