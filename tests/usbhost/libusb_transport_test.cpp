// The libusb transport at the seam, through real libusb against emulated boards.
#include <gtest/gtest.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "../support/libusb_board.h"
#include "../support/usb_events.h"
#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"
#include "umockdev_fixture.h"
#include "usbhost/libusb_transport.h"

namespace {

using simboard::Request;
using simboard::SimBoard;
using usbfn::SetupPacket;
using usbfn::UsbDevice;
using usbfn::UsbStatus;
using usbhost::makeLibusbTransport;

// Each call builds a separate board, so two boards in one test never share state. Tests that check
// what reached the hardware keep the returned pointer and read the board's request log through it
// after plugging it in.
std::shared_ptr<SimBoard> makeBoard(uint16_t productId = board::kProductId) {
    simboard::BoardConfig config;
    config.productId = productId;
    return std::make_shared<SimBoard>(config);
}

// Keeps the order in which the infos came, so comparing the result with a literal list checks the
// sorting of enumerate() as well as its contents.
std::vector<std::string> locationsOf(const std::vector<usbfn::UsbDeviceInfo>& infos) {
    std::vector<std::string> out;
    for (const auto& info : infos) out.push_back(info.location);
    return out;
}

class LibusbTransportTest : public ::testing::Test {
protected:
    // Both buses are reached through instance() and outlive a single test, so a board left plugged
    // in would turn up in the next test's enumeration, and several tests expect an empty or exact
    // list. The test body's own transports and devices are already destroyed when this runs.
    void TearDown() override {
        bus.clear();
        simboard::SimBus::instance().reset();
    }

    // A failed open is recorded with EXPECT and does not stop the test, so the result can be null.
    // Callers must assert on it before they dereference it.
    std::unique_ptr<UsbDevice> open(usbfn::UsbTransport& transport, const std::string& location) {
        std::unique_ptr<UsbDevice> device;
        EXPECT_EQ(transport.open(location, &device), UsbStatus::Ok) << location;
        return device;
    }

    usbtest::EmulatedBus& bus = usbtest::EmulatedBus::instance();
};

// ---- pure helpers ----

TEST(UsbLocation, NamesTheBusAndThePortPath) {
    // With no ports the name is that of the bus itself, "usb1". Otherwise it is the bus, a dash
    // and the ports joined by dots, so bus 2 with ports 1 and 3 gives "2-1.3". The last two rows
    // cover a path seven ports deep and the largest values a uint8_t can hold, which must print as
    // numbers and not as characters.
    struct Case {
        uint8_t bus;
        std::vector<uint8_t> ports;
        const char* expected;
    } cases[] = {
        {1, {}, "usb1"},
        {1, {4}, "1-4"},
        {2, {1, 3}, "2-1.3"},
        {3, {1, 2, 3, 4, 5, 6, 7}, "3-1.2.3.4.5.6.7"},
        {255, {255}, "255-255"},
    };
    for (const auto& c : cases) EXPECT_EQ(usbhost::usbLocation(c.bus, c.ports), c.expected);
}

// The mapping is not one to one: IO, INTERRUPTED, NO_MEM and OTHER all end up as IoError, and
// PIPE, which is how libusb reports a stall, becomes Stall. The -1000 row is no libusb code and
// pins the fallback for unknown values to IoError.
TEST(StatusFromLibusb, MapsEveryLibusbError) {
    struct Case {
        int error;
        UsbStatus status;
    } cases[] = {
        {LIBUSB_SUCCESS, UsbStatus::Ok},
        {LIBUSB_ERROR_IO, UsbStatus::IoError},
        {LIBUSB_ERROR_INVALID_PARAM, UsbStatus::InvalidParam},
        {LIBUSB_ERROR_ACCESS, UsbStatus::Access},
        {LIBUSB_ERROR_NO_DEVICE, UsbStatus::NoDevice},
        {LIBUSB_ERROR_NOT_FOUND, UsbStatus::NotFound},
        {LIBUSB_ERROR_BUSY, UsbStatus::Busy},
        {LIBUSB_ERROR_TIMEOUT, UsbStatus::Timeout},
        {LIBUSB_ERROR_OVERFLOW, UsbStatus::Overflow},
        {LIBUSB_ERROR_PIPE, UsbStatus::Stall},
        {LIBUSB_ERROR_INTERRUPTED, UsbStatus::IoError},
        {LIBUSB_ERROR_NO_MEM, UsbStatus::IoError},
        {LIBUSB_ERROR_NOT_SUPPORTED, UsbStatus::NotSupported},
        {LIBUSB_ERROR_OTHER, UsbStatus::IoError},
        {-1000, UsbStatus::IoError},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usbhost::statusFromLibusb(c.error), c.status) << libusb_error_name(c.error);
}

// ---- enumeration ----

TEST_F(LibusbTransportTest, ListsEveryDeviceSortedByBusAndPortNumbers) {
    // Plugged in scrambled order; ports compare as numbers (9 before 10), hubs before what hangs on them.
    bus.plug(makeBoard(), "1-10");
    bus.plug(makeBoard(0x3300), "2-1");
    bus.plug(makeBoard(), "1-9");
    bus.plug(makeBoard(), "1-2.3");
    auto transport = makeLibusbTransport();
    ASSERT_TRUE(transport);

    const auto devices = transport->enumerate();
    EXPECT_EQ(locationsOf(devices), (std::vector<std::string>{"1-2", "1-2.3", "1-9", "1-10", "2-1"}));
    // Four boards were plugged in but five devices are listed, because the board at 1-2.3 needs a
    // hub at 1-2. The assertion ends the test here if the count is off, before devices[4] could
    // read past the end.
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_EQ(devices[1].vendorId, board::kDefaultVendorId);
    EXPECT_EQ(devices[1].productId, board::kProductId);
    EXPECT_EQ(devices[4].productId, 0x3300);
    EXPECT_NE(devices[0].productId, board::kProductId);  // the hub is listed; the caller filters

    // The same order from call to call, and for a board that left and came back into its port.
    EXPECT_EQ(locationsOf(transport->enumerate()), locationsOf(devices));
    // Taking away one board must leave the order of the rest alone, and putting one back into 1-9
    // must restore the full list, including its place between 1-2.3 and 1-10.
    bus.unplug("1-9");
    EXPECT_EQ(locationsOf(transport->enumerate()), (std::vector<std::string>{"1-2", "1-2.3", "1-10", "2-1"}));
    bus.plug(makeBoard(), "1-9");
    EXPECT_EQ(locationsOf(transport->enumerate()), locationsOf(devices));
}

TEST_F(LibusbTransportTest, SeesBoardsPluggedAfterItStarted) {
    // The transport is created while the bus is still empty, so the board found below cannot come
    // from a list taken at creation. Each enumerate() has to reflect the bus as it is at that
    // moment.
    auto transport = makeLibusbTransport();
    ASSERT_TRUE(transport);
    EXPECT_TRUE(transport->enumerate().empty());
    bus.plug(makeBoard(), "1-3");
    EXPECT_EQ(locationsOf(transport->enumerate()), std::vector<std::string>{"1-3"});
    bus.unplug("1-3");
    EXPECT_TRUE(transport->enumerate().empty());
}

TEST_F(LibusbTransportTest, OpeningALocationWithoutADeviceIsNotFound) {
    bus.plug(makeBoard(), "1-3");
    auto transport = makeLibusbTransport();
    // A location has to match exactly: an empty port, a port below an occupied one, the name of a
    // bus, an empty string and a real location with a trailing space are all refused. None may
    // fall back to the board at 1-3, and the out pointer must stay null.
    for (const char* location : {"1-4", "1-3.1", "usb1", "", "1-3 "}) {
        std::unique_ptr<UsbDevice> device;
        EXPECT_EQ(transport->open(location, &device), UsbStatus::NotFound) << location;
        EXPECT_FALSE(device);
    }
    // The location is valid here, so InvalidParam can only be due to the missing out pointer.
    EXPECT_EQ(transport->open("1-3", nullptr), UsbStatus::InvalidParam);
}

// ---- opening ----

TEST_F(LibusbTransportTest, OpenClaimsInterfaceZeroAndClosingReleasesIt) {
    auto [location, transport, device] = jbxtest::plugAndOpen(makeBoard());
    ASSERT_TRUE(device);
    auto ioctls = bus.ioctls(location);
    // The log may hold other ioctls from opening, so the claim is searched for anywhere in it and
    // not expected at a fixed position.
    EXPECT_NE(std::find(ioctls.begin(), ioctls.end(), "CLAIMINTERFACE 0"), ioctls.end());

    // The device keeps libusb's context alive after the transport has gone.
    transport.reset();
    EXPECT_EQ(device->clearHalt(board::kDataOutEndpoint), UsbStatus::Ok);
    device.reset();
    // The log is fetched again because the earlier copy predates the close. The release has to be
    // the last entry, so nothing may be sent on the interface after it is given up.
    ioctls = bus.ioctls(location);
    ASSERT_FALSE(ioctls.empty());
    EXPECT_EQ(ioctls.back(), "RELEASEINTERFACE 0");
}

TEST_F(LibusbTransportTest, ABoardWithoutPermissionsIsRefusedWithAHint) {
    const std::string location = bus.plug(makeBoard(), "1-3");
    bus.denyAccess(location);
    auto transport = makeLibusbTransport();
    std::unique_ptr<UsbDevice> device;
    UsbStatus status;
    diagnostics::Capture capture;
    {
        // Root passes file permission checks, so without this guard a test run as root would open
        // the denied node. The inner block limits the guard to the open call, and the checks and
        // the later retry run with normal rights.
        usbtest::WithoutRootFileAccess unprivileged;
        status = transport->open(location, &device);
    }
    const std::string said = capture.text();
    EXPECT_EQ(status, UsbStatus::Access);
    EXPECT_FALSE(device);
    EXPECT_NE(said.find("no permission"), std::string::npos) << said;
    EXPECT_NE(said.find("at 1-3 (" + bus.deviceNode(location)), std::string::npos) << said;
    EXPECT_NE(said.find("70-jbx4700.rules"), std::string::npos) << said;
    // The first and the last occurrence of the prefix coincide only when it is not repeated; a
    // second message would move rfind() further along.
    EXPECT_EQ(said.find("jbx4700:"), said.rfind("jbx4700:")) << "said once: " << said;

    // The same transport is used for the retry, which shows that a refused open leaves nothing
    // behind that blocks a later one.
    bus.denyAccess(location, false);
    EXPECT_TRUE(open(*transport, location));
}

TEST_F(LibusbTransportTest, ABoardHeldByAnotherProgramIsBusyUntilItLetsGo) {
    const std::string location = bus.plug(makeBoard(), "1-3");
    auto holder = makeLibusbTransport();  // another program: its own libusb context and open file
    auto held = open(*holder, location);
    ASSERT_TRUE(held);

    auto transport = makeLibusbTransport();
    std::unique_ptr<UsbDevice> device;
    diagnostics::Capture capture;
    // The kernel lets only one open file claim an interface, so it is the claim that fails here,
    // not the opening of the node. The half-opened device must not be handed out, hence the null
    // check below.
    const UsbStatus status = transport->open(location, &device);
    const std::string said = capture.text();
    EXPECT_EQ(status, UsbStatus::Busy);
    EXPECT_FALSE(device);
    EXPECT_NE(said.find("at 1-3"), std::string::npos) << said;
    EXPECT_NE(said.find("in use"), std::string::npos) << said;

    held.reset();  // closing the other program's handle releases the interface
    EXPECT_TRUE(open(*transport, location));
}

TEST_F(LibusbTransportTest, TheControlPipeOpensWithoutAnInterfaceThatAnotherProgramHolds) {
    const std::string location = bus.plug(makeBoard(board::kDefaultLoaderProductId), "1-3");
    auto holder = makeLibusbTransport();  // another program holds interface 0
    auto held = open(*holder, location);
    ASSERT_TRUE(held);

    auto transport = makeLibusbTransport();
    std::unique_ptr<UsbDevice> device;
    // This open skips the claim on interface 0, which is why it succeeds while the holder has it,
    // where a plain open() would return Busy.
    ASSERT_EQ(transport->openControlPipe(location, &device), UsbStatus::Ok);
    uint8_t reply[2] = {};
    size_t transferred = 0;
    // 0xC0 is a vendor request to the device that reads data. Being addressed to the device and
    // not to an interface, it needs no claim. The last field asks for two bytes, matching the size
    // of reply.
    const SetupPacket setup{0xC0, board::CmdGetFirmwareRev, 0, 0, 2};
    EXPECT_EQ(device->controlTransfer(setup, reply, &transferred), UsbStatus::Ok);
    EXPECT_EQ(transferred, 2u);
    // The device is closed before the log is read, so a claim made at any point of its life would
    // be counted. The single claim is the holder's.
    device.reset();
    const auto ioctls = bus.ioctls(location);
    EXPECT_EQ(std::count(ioctls.begin(), ioctls.end(), "CLAIMINTERFACE 0"), 1) << "only the holder claims";
}

// ---- arrival and removal ----

TEST_F(LibusbTransportTest, ArrivalAndRemovalComeThroughTheSeam) {
    auto transport = makeLibusbTransport();
    // Two subscribers on one transport make it possible to drop the first later and still have a
    // witness that events keep coming.
    jbxtest::UsbEventLog log, staying;
    auto subscription = transport->subscribe(log.handler());
    auto other = transport->subscribe(staying.handler());
    ASSERT_TRUE(subscription && other);
    // Hubs that appear on the way are told of too; only the board's port is looked at.
    auto at = [](const std::vector<std::string>& events, const std::string& port) {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e.find(" " + port + " ") != std::string::npos) out.push_back(e);
        return out;
    };
    const std::string location = bus.plug(makeBoard(), "1-3");
    // Events arrive on their own time, so the test waits until the port has at least the wanted
    // number and then returns all of that port's events. Since callers compare the whole list, a
    // duplicate that has already arrived fails the test too. The log accumulates, so the second
    // wait asks for 2 and sees the arrival again before the removal.
    auto waitAt = [&](jbxtest::UsbEventLog& from, const std::string& port, size_t count) {
        return at(from.waitUntil([&](const auto& events) { return at(events, port).size() >= count; }), port);
    };
    EXPECT_EQ(waitAt(log, "1-3", 1), std::vector<std::string>{"arrived 1-3 4a42:3311"});
    bus.unplug(location);
    EXPECT_EQ(waitAt(log, "1-3", 2), (std::vector<std::string>{"arrived 1-3 4a42:3311", "left 1-3 4a42:3311"}));

    // Once a subscription is gone its handler is never called again, while the other's still is.
    subscription.reset();
    bus.plug(makeBoard(board::kDefaultLoaderProductId), "1-4");
    // The remaining subscriber is waited for first. Once it has the 1-4 arrival, an empty result
    // from the dropped one means it was left out; checked earlier, it could simply mean that the
    // event had not come yet.
    EXPECT_EQ(waitAt(staying, "1-4", 1), std::vector<std::string>{"arrived 1-4 4a42:3300"});
    EXPECT_TRUE(at(log.events(), "1-4").empty());
}

// ---- transfers ----

TEST_F(LibusbTransportTest, ControlTransfersCarryTheSetupAndTheDataStage) {
    auto board = makeBoard();
    auto [location, transport, device] = jbxtest::plugAndOpen(board);
    ASSERT_TRUE(device);

    // Starts at a value no transfer here produces, so the 0 checked below proves that the call
    // writes the count even when there is no data stage.
    size_t transferred = 99;
    // The braces fill the setup packet in wire order: request type, request, value, index, length.
    // 0x40 is a vendor request towards the device, and with length 0 a null buffer is allowed.
    EXPECT_EQ(device->controlTransfer({0x40, 0xF5, 0x0004, 3, 0}, nullptr, &transferred), UsbStatus::Ok);
    EXPECT_EQ(transferred, 0u);
    uint8_t reply[18] = {};
    // This is the standard GET_DESCRIPTOR request: value 0x0100 selects descriptor type 1, the
    // device descriptor, which is 18 bytes long.
    EXPECT_EQ(device->controlTransfer({0x80, 6, 0x0100, 0, 18}, reply, &transferred), UsbStatus::Ok);
    EXPECT_EQ(transferred, 18u);
    // USB sends 16-bit fields low byte first, with the vendor id at offset 8 and the product id at
    // offset 10. Bytes 0x11, 0x33 at offset 10 therefore make 0x3311.
    EXPECT_EQ(reply[8] | reply[9] << 8, board::kDefaultVendorId);
    EXPECT_EQ(reply[10] | reply[11] << 8, board::kProductId);

    const auto requests = board->requests();
    // Exactly two entries: opening the device must not add requests of its own to the board's log,
    // or the indexes below would be shifted.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, Request::Kind::Control);
    EXPECT_EQ(requests[0].setup.bmRequestType, 0x40);
    EXPECT_EQ(requests[0].setup.bRequest, 0xF5);
    EXPECT_EQ(requests[0].setup.wValue, 4);
    EXPECT_EQ(requests[0].setup.wIndex, 3);
    EXPECT_EQ(requests[1].setup.wValue, 0x0100);
    EXPECT_EQ(requests[1].data, std::vector<uint8_t>(reply, reply + 18));
}

TEST_F(LibusbTransportTest, ABulkWriteReachesTheBoardAsOneWrite) {
    auto board = makeBoard();
    auto [location, transport, device] = jbxtest::plugAndOpen(board);
    ASSERT_TRUE(device);
    std::vector<uint8_t> chunk(board::kMaxWriteChunk);
    // The bytes count up from 7 and wrap from 255 to 0, so a lost or shifted byte shows in the
    // final comparison, which a constant fill would hide.
    std::iota(chunk.begin(), chunk.end(), uint8_t(7));
    size_t transferred = 0;
    EXPECT_EQ(device->bulkOut(board::kDataOutEndpoint, chunk.data(), chunk.size(), &transferred), UsbStatus::Ok);
    EXPECT_EQ(transferred, chunk.size());
    const auto requests = board->requests();
    // The board must see one request with the full chunk, not a series of smaller ones, however
    // the transfer is carried underneath.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Request::Kind::BulkOut);
    EXPECT_EQ(requests[0].endpoint, board::kDataOutEndpoint);
    EXPECT_EQ(requests[0].data, chunk);
}

TEST_F(LibusbTransportTest, RefusesWhatCannotBeSentWithoutAskingLibusb) {
    auto [location, transport, device] = jbxtest::plugAndOpen(makeBoard());
    ASSERT_TRUE(device);
    // The ioctl count is taken after opening and compared at the end; if it has not moved, none of
    // the refused calls got as far as the kernel.
    const size_t before = bus.ioctls(location).size();
    uint8_t byte = 0;
    // Starts nonzero to show that a refused call still resets the count to 0.
    size_t transferred = 5;
    // Three ways to be refused: an IN endpoint given to an OUT transfer, a null buffer with length
    // 1, and a control read of two bytes without a buffer to put them in.
    EXPECT_EQ(device->bulkOut(board::kInEndpoint, &byte, 1, &transferred), UsbStatus::InvalidParam);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(device->bulkOut(board::kDataOutEndpoint, nullptr, 1, &transferred), UsbStatus::InvalidParam);
    EXPECT_EQ(device->controlTransfer({0xC0, 0xEE, 0, 2, 2}, nullptr, &transferred), UsbStatus::InvalidParam);
    EXPECT_EQ(bus.ioctls(location).size(), before);
}

TEST_F(LibusbTransportTest, AStalledEndpointWorksAgainAfterClearHalt) {
    auto board = makeBoard();
    auto [location, transport, device] = jbxtest::plugAndOpen(board);
    ASSERT_TRUE(device);
    std::vector<uint8_t> block(board::kBlockBytes, 0xA5);
    size_t transferred = 0;

    board->stallEndpoint(board::kDataOutEndpoint);
    EXPECT_EQ(device->bulkOut(board::kDataOutEndpoint, block.data(), block.size(), &transferred), UsbStatus::Stall);
    // A halted bulk endpoint stays halted until it is cleared, so the same write succeeds only
    // after this call. The log check at the end confirms that the clearing goes through the
    // kernel's ioctl, which also resets the data toggle on the host side.
    EXPECT_EQ(device->clearHalt(board::kDataOutEndpoint), UsbStatus::Ok);
    EXPECT_FALSE(board->endpointHalted(board::kDataOutEndpoint));
    EXPECT_EQ(device->bulkOut(board::kDataOutEndpoint, block.data(), block.size(), &transferred), UsbStatus::Ok);

    // A stall on the control pipe is different: it ends with the next setup packet. The repeated
    // command therefore succeeds without a clearHalt() in between.
    board->failCommand(board::CmdLoadBlock);
    EXPECT_EQ(device->controlTransfer({0x40, board::CmdLoadBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::Stall);
    EXPECT_EQ(device->controlTransfer({0x40, board::CmdLoadBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::Ok);

    auto ioctls = bus.ioctls(location);
    EXPECT_NE(std::find(ioctls.begin(), ioctls.end(), "CLEAR_HALT 2"), ioctls.end());
}

TEST_F(LibusbTransportTest, ATransferThatIsNeverAnsweredTimesOut) {
    auto board = makeBoard();
    // The 100 ms is the timeout under test. It is kept short because each case below waits it out
    // in full.
    auto [location, transport, device] = jbxtest::plugAndOpen(board, "1-3", {std::chrono::milliseconds(100)});
    ASSERT_TRUE(device);
    std::vector<uint8_t> block(board::kBlockBytes, 0x5A);
    size_t transferred = 0;

    struct Case {
        uint8_t endpoint;
        const char* what;
    } cases[] = {{board::kDataOutEndpoint, "bulk"}, {0, "control"}};
    for (const auto& c : cases) {
        // Only the endpoint of the current case is held; endpoint 0 is the control pipe, and the
        // same value picks the branch of the call below.
        bus.holdTransfers(location, c.endpoint);
        const auto start = std::chrono::steady_clock::now();
        const UsbStatus status =
            c.endpoint ? device->bulkOut(c.endpoint, block.data(), block.size(), &transferred)
                       : device->controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, &transferred);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(status, UsbStatus::Timeout) << c.what;
        // The lower bound shows that the call really waited for its timeout and did not fail at
        // once; the generous upper bound catches a hang without depending on the speed of the
        // machine.
        EXPECT_GE(elapsed, std::chrono::milliseconds(100)) << c.what;
        EXPECT_LT(elapsed, std::chrono::seconds(5)) << c.what;
        // On a timeout libusb takes the pending URB back with DISCARDURB. Finding it as the last
        // entry shows that the transfer was cancelled and not left queued, where it could still
        // reach the board later.
        auto ioctls = bus.ioctls(location);
        EXPECT_EQ(ioctls.back(), "DISCARDURB") << c.what;
        bus.holdTransfers(location, c.endpoint, false);
    }
    EXPECT_TRUE(board->requests().empty());  // nothing held ever reached the board

    // The link is usable again once the wire answers.
    EXPECT_EQ(device->bulkOut(board::kDataOutEndpoint, block.data(), block.size(), &transferred), UsbStatus::Ok);
    EXPECT_EQ(transferred, block.size());
}

TEST_F(LibusbTransportTest, AbortIsANoOpThatSucceeds) {
    auto board = makeBoard();
    auto [location, transport, device] = jbxtest::plugAndOpen(board);
    ASSERT_TRUE(device);
    // An abort must leave no trace on either side: the ioctl count stays as it was and the board
    // logs no request.
    const size_t before = bus.ioctls(location).size();
    EXPECT_EQ(device->abortEndpoint(board::kDataOutEndpoint), UsbStatus::Ok);
    EXPECT_EQ(device->abortEndpoint(board::kInEndpoint), UsbStatus::Ok);
    EXPECT_EQ(bus.ioctls(location).size(), before);
    EXPECT_TRUE(board->requests().empty());
}

TEST_F(LibusbTransportTest, ResetReachesTheBoardAndKeepsTheLink) {
    auto board = makeBoard();
    auto [location, transport, device] = jbxtest::plugAndOpen(board);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->resetDevice(), UsbStatus::Ok);
    EXPECT_EQ(board->resets(), 1);
    // This board keeps its identity across the reset, so the handle has to stay usable without
    // reopening. The command below proves it;
    // ABoardThatReEnumeratesOnResetIsGoneAndComesBackInItsPort covers the opposite outcome.
    EXPECT_TRUE(device->attached());
    size_t transferred = 0;
    EXPECT_EQ(device->controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::Ok);
}

// ---- boards that leave ----

TEST_F(LibusbTransportTest, ABoardUnpluggedWhileOpenIsGoneForEveryCall) {
    auto [location, transport, device] = jbxtest::plugAndOpen(makeBoard());
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->attached());
    bus.unplug(location);

    EXPECT_FALSE(device->attached());
    uint8_t byte = 0;
    size_t transferred = 0;
    EXPECT_EQ(device->controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::NoDevice);
    EXPECT_EQ(device->bulkOut(board::kDataOutEndpoint, &byte, 1, &transferred), UsbStatus::NoDevice);
    EXPECT_EQ(device->clearHalt(board::kDataOutEndpoint), UsbStatus::NoDevice);
    // Although an abort does nothing on a present board, it must still report a missing one and
    // not answer Ok.
    EXPECT_EQ(device->abortEndpoint(board::kDataOutEndpoint), UsbStatus::NoDevice);
    EXPECT_EQ(device->resetDevice(), UsbStatus::NoDevice);
    EXPECT_FALSE(device->attached());
    std::unique_ptr<UsbDevice> again;
    // The old handle answers NoDevice, but a new open looks the location up and finds nothing
    // there, so it answers NotFound.
    EXPECT_EQ(transport->open(location, &again), UsbStatus::NotFound);
}

// Whichever call comes first after the unplug finds the board gone, also those that send nothing.
TEST_F(LibusbTransportTest, TheFirstCallAfterAnUnplugAlreadyFindsTheBoardGone) {
    auto transport = makeLibusbTransport();
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to plain function pointers. attached()
        // returns a bool and is turned into a status to fit the same table.
        UsbStatus (*call)(UsbDevice&);
    } cases[] = {
        {"control", [](UsbDevice& d) { return d.controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, nullptr); }},
        {"bulk", [](UsbDevice& d) {
             const uint8_t byte = 0;
             return d.bulkOut(board::kDataOutEndpoint, &byte, 1, nullptr);
         }},
        {"clear halt", [](UsbDevice& d) { return d.clearHalt(board::kDataOutEndpoint); }},
        {"abort", [](UsbDevice& d) { return d.abortEndpoint(board::kDataOutEndpoint); }},
        {"reset", [](UsbDevice& d) { return d.resetDevice(); }},
        {"attached", [](UsbDevice& d) { return d.attached() ? UsbStatus::Ok : UsbStatus::NoDevice; }},
    };
    for (const auto& c : cases) {
        // Every case gets a new board in the same port and a new handle, so the call under test is
        // the first one made after the unplug and no earlier call can have noticed the loss for
        // it.
        const std::string location = bus.plug(makeBoard(), "1-3");
        auto device = open(*transport, location);
        ASSERT_TRUE(device) << c.name;
        bus.unplug(location);
        EXPECT_EQ(c.call(*device), UsbStatus::NoDevice) << c.name;
    }
}

TEST_F(LibusbTransportTest, AHandleStaysGoneWhenAnotherBoardTakesThePort) {
    auto [location, transport, device] = jbxtest::plugAndOpen(makeBoard());
    ASSERT_TRUE(device);
    auto newcomer = makeBoard();
    // The port is the same but the device is not. A handle belongs to the device it was opened on,
    // so it must not start talking to whatever now answers at that location.
    bus.replace(location, newcomer);

    EXPECT_FALSE(device->attached());
    size_t transferred = 0;
    EXPECT_EQ(device->controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::NoDevice);
    // The error code alone would not prove that the command stayed away from the wrong board; its
    // empty log does.
    EXPECT_TRUE(newcomer->requests().empty());

    auto fresh = open(*transport, location);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::Ok);
    EXPECT_EQ(newcomer->requests().size(), 1u);
}

TEST_F(LibusbTransportTest, TheSimulatedBusIsMirroredPortForSlot) {
    auto& simBus = simboard::SimBus::instance();
    auto first = makeBoard(), second = makeBoard();
    const std::string slot1 = simBus.plug(first);
    // Mirroring starts between the two plugs, so it has to pick up the board already present as
    // well as one that comes later.
    bus.mirrorSimBus();
    const std::string slot2 = simBus.plug(second);
    EXPECT_EQ(bus.mirroredLocation(slot1), "1-1");
    EXPECT_EQ(bus.mirroredLocation(slot2), "1-2");
    EXPECT_EQ(bus.device("1-2"), second);

    auto transport = makeLibusbTransport();
    EXPECT_EQ(locationsOf(transport->enumerate()), (std::vector<std::string>{"1-1", "1-2"}));
    // Removing the first slot must not renumber the second, which stays at 1-2. Plugging back into
    // the same slot then yields the old port again.
    simBus.unplug(slot1);
    EXPECT_EQ(locationsOf(transport->enumerate()), std::vector<std::string>{"1-2"});
    simBus.plug(first, slot1);
    EXPECT_EQ(bus.mirroredLocation(slot1), "1-1");
    EXPECT_EQ(locationsOf(transport->enumerate()), (std::vector<std::string>{"1-1", "1-2"}));

    simBus.clear();
    EXPECT_TRUE(transport->enumerate().empty());
}

// A device that comes back as another one when it is reset, through the simulated bus, as a board does
// whose firmware changes its identity.
class ReenumeratingDevice : public simboard::SimDevice {
public:
    ReenumeratingDevice(std::shared_ptr<SimBoard> before, std::shared_ptr<SimBoard> after)
        : before_(std::move(before)), after_(std::move(after)) {}
    // Until the reset, ids and transfers are passed on to before_; after_ takes no part until it
    // is put on the bus.
    uint16_t vendorId() const override { return before_->vendorId(); }
    uint16_t productId() const override { return before_->productId(); }
    UsbStatus control(const SetupPacket& s, uint8_t* d, size_t* t) override { return before_->control(s, d, t); }
    UsbStatus bulkOut(uint8_t e, const uint8_t* d, size_t l, size_t* t) override { return before_->bulkOut(e, d, l, t); }
    UsbStatus clearHalt(uint8_t e) override { return before_->clearHalt(e); }
    UsbStatus abortEndpoint(uint8_t e) override { return before_->abortEndpoint(e); }
    UsbStatus resetDevice() override {
        auto& simBus = simboard::SimBus::instance();
        // The device does not know its own slot, so it looks for itself among the present devices
        // by pointer and puts after_ in its place. This object is swapped out of the bus while its
        // own method runs, and the test's shared_ptr to it keeps it alive meanwhile.
        for (const auto& info : simBus.present())
            if (simBus.device(info.location).get() == this) simBus.replace(info.location, after_);
        return UsbStatus::NoDevice;
    }

private:
    std::shared_ptr<SimBoard> before_, after_;
};

TEST_F(LibusbTransportTest, ABoardThatReEnumeratesOnResetIsGoneAndComesBackInItsPort) {
    auto after = makeBoard();
    auto before = std::make_shared<ReenumeratingDevice>(makeBoard(0x3300), after);
    const std::string sim = simboard::SimBus::instance().plug(before);
    bus.mirrorSimBus();
    const std::string location = bus.mirroredLocation(sim);
    ASSERT_EQ(location, "1-1");
    // Noted before the reset, since afterwards the same location leads to a different node.
    const std::string oldNode = bus.deviceNode(location);

    auto transport = makeLibusbTransport();
    ASSERT_EQ(transport->enumerate().at(0).productId, 0x3300);
    auto device = open(*transport, location);
    ASSERT_TRUE(device);
    // libusb_reset_device can answer LIBUSB_ERROR_NOT_FOUND when a device has to be discovered
    // again, and the plain status table would make that NotFound. Callers get NoDevice, the same
    // as for an unplugged board.
    EXPECT_EQ(device->resetDevice(), UsbStatus::NoDevice);
    EXPECT_FALSE(device->attached());

    const auto devices = transport->enumerate();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].location, location);
    EXPECT_EQ(devices[0].productId, board::kProductId);
    EXPECT_NE(bus.deviceNode(location), oldNode);  // a new address
    auto reborn = open(*transport, location);
    ASSERT_TRUE(reborn);
    size_t transferred = 0;
    EXPECT_EQ(reborn->controlTransfer({0x40, board::CmdResetBlock, 0, 3, 0}, nullptr, &transferred), UsbStatus::Ok);
    // One entry means that only the command sent through the new handle reached the new board, and
    // nothing from the old one was carried over.
    EXPECT_EQ(after->requests().size(), 1u);
}

}  // namespace
