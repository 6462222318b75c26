// The function driver as the device control uses it, over real libusb against emulated boards: the
// same calls, the same translation onto USB requests, the same board model as on the simulated transport.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "diagnostics/diagnostics.h"
#include "usbchoice/usbchoice.h"
#include "simboard/simboard.h"
#include "umockdev_fixture.h"
#include "usbfn/usbfn.h"
#include "usbhost/libusb_transport.h"

namespace {

using namespace usbfn;
using simboard::Request;
using simboard::SimBoard;

// Owns one driver handle and closes it when the scope ends. Copying is deleted because two owners
// would close the same handle twice. Test bodies hold their handles this way, so all are closed by
// the time TearDown counts the open ones.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() {
        // A failed open leaves INVALID_HANDLE_VALUE here, and there is then nothing to close.
        if (valid()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Returns a raw handle that the caller must wrap in Handle. On failure it is INVALID_HANDLE_VALUE
// and the reason is in GetLastError(), to be read before another driver call can replace it.
HANDLE openPath(const std::u16string& path) {
    return CreateFile(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
}

// The present interfaces of the board's class, in enumeration order, as the control finds board n.
std::vector<std::u16string> interfacePaths() {
    std::vector<std::u16string> paths;
    HDEVINFO set = SetupDiGetClassDevs(&DeviceInterfaceClassGuid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_DEVINFO) return paths;
    // The number of interfaces is not known beforehand: the index rises until the enumeration
    // refuses it.
    for (uint32_t index = 0;; ++index) {
        DeviceInterfaceData data;
        if (!SetupDiEnumDeviceInterfaces(set, &DeviceInterfaceClassGuid, index, &data)) break;
        uint32_t size = 0;
        // The first call passes no buffer and only asks for the size needed. Its result is
        // ignored, since failing for want of room is the normal outcome.
        SetupDiGetDeviceInterfaceDetail(set, &data, nullptr, 0, &size);
        // One char16_t more than requested, zeroed by the vector, so that the path read below as a
        // terminated string ends inside the storage.
        std::vector<uint8_t> storage(size + sizeof(char16_t));
        auto* detail = reinterpret_cast<DeviceInterfaceDetailData*>(storage.data());
        // By the SetupAPI convention cbSize holds the size of the fixed structure, not of the
        // whole buffer, and must be set before the call.
        detail->cbSize = kDetailFixedSize;
        // An interface whose detail cannot be read is left out, so a position in the result equals
        // the enumeration index only while no read fails.
        if (SetupDiGetDeviceInterfaceDetail(set, &data, detail, size, nullptr)) paths.emplace_back(detail->devicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// An open board as the control holds it: the device and its two pipes, rebooted as every open ends.
struct OpenBoard {
    // Members are opened in this order and closed in reverse, so both pipes close before the
    // device handle.
    Handle device, output, input;
    // Each of the three opens can fail on its own, so check valid() before using any of them.
    // PIPE00 is the one written to, PIPE01 the one for input.
    explicit OpenBoard(const std::u16string& path)
        : device(openPath(path)), output(openPath(path + u"\\PIPE00")), input(openPath(path + u"\\PIPE01")) {}
    bool valid() const { return device.valid() && output.valid() && input.valid(); }
};

// Sends a packet whose first byte is the request code, followed by its parameters, low byte first:
// {CmdLoadBlock, 2, 0} arrives as wValue 2. The packet is taken by value because the same buffer
// is passed for input and output, so the driver may write into it.
bool vendorWrite(HANDLE device, std::vector<uint8_t> packet, uint32_t* returned = nullptr) {
    uint32_t count = 0;
    const bool ok = DeviceIoControl(device, IoctlVendorWrite, packet.data(), uint32_t(packet.size()), packet.data(),
                                    uint32_t(packet.size()), &count);
    // Handed over on failure too; it is then 0 unless the driver set it.
    if (returned) *returned = count;
    return ok;
}

// A repeatable pattern that shows misplaced data. i * 7 alone repeats every 256 bytes, so i >> 8
// shifts each further page by one: with seed 3, byte 0 is 3, byte 1 is 10 and byte 256 is 4.
// Swapped pages therefore differ; the whole pattern repeats only after 65536 bytes.
std::vector<uint8_t> frameOf(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// The driver's transport, the emulated bus and the simulated bus are shared by the whole process,
// so each test starts from the default transport and leaves both buses empty.
class UsbfnOverLibusbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No setting: the function driver takes real USB, as on a user's machine.
        ::unsetenv("JBX_USB_TRANSPORT");
        // Drops a transport that an earlier test in the same process may have set.
        setTransport(nullptr);
        usbchoice::install();
    }
    void TearDown() override {
        setTransport(nullptr);
        bus.clear();
        simboard::SimBus::instance().reset();
        // Handles local to the test body are already destroyed here, so a count above zero means
        // one was leaked.
        EXPECT_EQ(openHandleCount(), 0u);
    }

    // Plugs a fresh board and returns the shared model, so the test can read the request log of
    // the very object the bus serves. plug() returns an empty string for a taken or malformed
    // port, which the check reports; EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    std::shared_ptr<SimBoard> plugBoard(const std::string& location, simboard::BoardConfig config = {}) {
        auto board = std::make_shared<SimBoard>(config);
        EXPECT_EQ(bus.plug(board, location), location);
        return board;
    }

    usbtest::EmulatedBus& bus = usbtest::EmulatedBus::instance();
};

TEST_F(UsbfnOverLibusbTest, WithoutASettingTheDriverSpeaksThroughLibusb) {
    // Without this check two null transports would compare equal below and the test would pass.
    ASSERT_TRUE(usbhost::libusbTransport());
    EXPECT_EQ(usbchoice::chosenTransport(), usbhost::libusbTransport());
}

TEST_F(UsbfnOverLibusbTest, OpensTheBoardAndItsPipesAndRebootsIt) {
    auto board = plugBoard("1-3");
    const auto paths = interfacePaths();
    ASSERT_EQ(paths.size(), 1u);
    // The path is built from the vendor id, product id and port, not from the device's address on
    // the bus.
    EXPECT_EQ(paths[0], interfacePathFor(board::vendorId(), board::productId(), "1-3"));

    OpenBoard open(paths[0]);
    ASSERT_TRUE(open.valid()) << GetLastError();
    EXPECT_TRUE(DeviceIoControl(open.device.get(), IoctlReboot, nullptr, 0, nullptr, 0, nullptr)) << GetLastError();
    // The reboot request reaches the model as exactly one bus reset; opening the three handles
    // causes none.
    EXPECT_EQ(board->resets(), 1);

    // The three handles share one libusb handle: interface 0 is claimed once.
    const auto ioctls = bus.ioctls("1-3");
    EXPECT_EQ(std::count(ioctls.begin(), ioctls.end(), "CLAIMINTERFACE 0"), 1);
    EXPECT_NE(std::find(ioctls.begin(), ioctls.end(), "RESET"), ioctls.end());
}

TEST_F(UsbfnOverLibusbTest, ABlockLoadArrivesByteForByte) {
    auto board = plugBoard("1-3");
    // at(0) throws when no board was found, which fails this test instead of reading past an empty
    // vector.
    OpenBoard open(interfacePaths().at(0));
    ASSERT_TRUE(open.valid());
    const auto block = frameOf(board::kBlockBytes, 3);

    uint32_t returned = 0;
    ASSERT_TRUE(vendorWrite(open.device.get(), {board::CmdLoadBlock, 2, 0}, &returned)) << GetLastError();
    // All three packet bytes count as transferred although they travel inside the setup packet,
    // with no data stage: wLength is 0 below.
    EXPECT_EQ(returned, 3u);
    uint32_t written = 0;
    ASSERT_TRUE(WriteFile(open.output.get(), block.data(), uint32_t(block.size()), &written)) << GetLastError();
    EXPECT_EQ(written, block.size());

    const auto requests = board->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, Request::Kind::Control);
    EXPECT_EQ(requests[0].setup.bmRequestType, board::kVendorOut);
    EXPECT_EQ(requests[0].setup.bRequest, board::CmdLoadBlock);
    EXPECT_EQ(requests[0].setup.wValue, 2);
    EXPECT_EQ(requests[0].setup.wIndex, 3);
    EXPECT_EQ(requests[0].setup.wLength, 0);
    EXPECT_EQ(requests[1].kind, Request::Kind::BulkOut);
    EXPECT_EQ(requests[1].endpoint, board::kDataOutEndpoint);
    EXPECT_EQ(requests[1].data, block);
    const auto memory = board->frameMemory();
    // Block number 2 must land after blocks 0 and 1, at offset 2 * kBlockBytes.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), memory.begin() + 2 * board::kBlockBytes));
}

TEST_F(UsbfnOverLibusbTest, AFrameLoadArrivesInTwoWritesByteForByte) {
    auto board = plugBoard("1-3");
    OpenBoard open(interfacePaths().at(0));
    ASSERT_TRUE(open.valid());
    const auto frame = frameOf(board::kFrameBytes, 11);

    ASSERT_TRUE(vendorWrite(open.device.get(), {board::CmdLoadFrame, 0, 0}));
    // The frame must hold at least two chunks of kMaxWriteChunk, or the second write would read
    // past its end. The final comparison with the whole frame memory also shows that the two
    // chunks cover it completely.
    for (int chunk = 0; chunk < 2; ++chunk) {
        uint32_t written = 0;
        ASSERT_TRUE(WriteFile(open.output.get(), frame.data() + chunk * board::kMaxWriteChunk, board::kMaxWriteChunk,
                              &written))
            << GetLastError();
        EXPECT_EQ(written, uint32_t(board::kMaxWriteChunk));
    }
    const auto requests = board->requests();
    // One control request and one bulk transfer per WriteFile: the writes are neither split nor
    // joined on the way to the model.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].setup.bRequest, board::CmdLoadFrame);
    for (int chunk = 0; chunk < 2; ++chunk) {
        EXPECT_EQ(requests[1 + chunk].kind, Request::Kind::BulkOut);
        EXPECT_EQ(requests[1 + chunk].data.size(), size_t(board::kMaxWriteChunk));
    }
    EXPECT_EQ(board->frameMemory(), frame);
}

TEST_F(UsbfnOverLibusbTest, DescriptorsAreTheBoardsOwn) {
    auto board = plugBoard("1-3");
    OpenBoard open(interfacePaths().at(0));
    ASSERT_TRUE(open.valid());
    struct Case {
        uint32_t code;
        uint8_t type;
        const char* name;
    } cases[] = {
        {IoctlGetDeviceDescriptor, board::kDescDevice, "device"},
        {IoctlGetConfigDescriptor, board::kDescConfiguration, "configuration"},
        {IoctlGetOtherSpeedConfigDescriptor, board::kDescOtherSpeed, "other speed"},
    };
    for (const auto& c : cases) {
        // The 0xEE filler makes bytes the driver did not write stand out, where a zeroed buffer
        // could match zeros in a descriptor.
        std::vector<uint8_t> buffer(board::kDescriptorBufferBytes, 0xEE);
        uint32_t returned = 0;
        ASSERT_TRUE(DeviceIoControl(open.device.get(), c.code, buffer.data(), uint32_t(buffer.size()), buffer.data(),
                                    uint32_t(buffer.size()), &returned))
            << c.name << " " << GetLastError();
        // What the board itself answers to the same request.
        std::vector<uint8_t> expected(board::kDescriptorBufferBytes);
        size_t length = 0;
        // A USB device descriptor is 18 bytes long; for the others the full buffer is offered and
        // the board decides the length.
        const uint16_t wLength = c.type == board::kDescDevice ? 18 : board::kDescriptorBufferBytes;
        // Asks the model directly, past driver and libusb. The descriptor type belongs in the high
        // byte of wValue, so type 2 becomes 0x0200.
        ASSERT_EQ(board->control({board::kStandardIn, board::kGetDescriptor, uint16_t(c.type << 8), 0, wLength},
                                 expected.data(), &length),
                  usbfn::UsbStatus::Ok);
        ASSERT_GT(length, 0u);
        EXPECT_EQ(returned, length) << c.name;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + length, buffer.begin())) << c.name;
        // Byte 1 of a USB descriptor is its type, so this catches an answer of the wrong kind even
        // if both sides agreed on it.
        EXPECT_EQ(buffer[1], c.type) << c.name;
    }
}

// Status and revision reads answer the same through libusb as on the simulated transport.
TEST_F(UsbfnOverLibusbTest, ReadsAnswerAsOnTheSimulatedTransport) {
    simboard::BoardConfig config;
    config.firmwareRev = 0x8203;
    config.hardwareRev = 5;
    config.deviceStatus = 0x12;
    config.vendorStatus = 0x34;
    config.highSpeed = false;
    plugBoard("1-3", config);
    // A second model with the same settings sits on the simulated bus only. mirrorSimBus() is not
    // called, so libusb sees just the first one.
    auto simulated = std::make_shared<SimBoard>(config);
    const std::string simLocation = simboard::SimBus::instance().plug(simulated);

    const std::vector<std::vector<uint8_t>> reads = {
        {board::CmdGetDeviceStatus, 0, 0}, {board::CmdGetVendorStatus, 0, 0}, {board::CmdGetFirmwareRev, 0},
        {board::CmdGetHardwareRev, 0, 0},  {board::CmdGetSpeedMode, 0},       {board::CmdGetEndPointStatus, 1, 0},
        {board::CmdGetEEPromAddress, 0, 0},
    };
    auto readAll = [&](const std::u16string& path) {
        std::vector<std::vector<uint8_t>> replies;
        OpenBoard open(path);
        EXPECT_TRUE(open.valid());
        // Each packet is copied because the reply overwrites the request in the same buffer.
        for (auto packet : reads) {
            uint32_t returned = 0;
            EXPECT_TRUE(DeviceIoControl(open.device.get(), IoctlVendorRead, packet.data(), uint32_t(packet.size()),
                                        packet.data(), uint32_t(packet.size()), &returned))
                << int(packet[0]) << " " << GetLastError();
            // Keeps only the bytes returned, so leftovers of the request are not compared as
            // reply; the minimum keeps resize from growing the packet.
            packet.resize(std::min<size_t>(returned, packet.size()));
            replies.push_back(packet);
        }
        return replies;
    };
    const auto overLibusb = readAll(interfacePaths().at(0));
    // Switched only after readAll has returned and closed its handles, so no handle outlives the
    // transport it was opened on.
    setTransport(simboard::transport());
    const auto overSimulation = readAll(interfacePathFor(board::vendorId(), board::productId(), simLocation));
    EXPECT_EQ(overLibusb, overSimulation);
    // Ties the comparison to a known value: the first read is the device status, configured as
    // 0x12, so two equally wrong answers do not pass.
    EXPECT_EQ(overLibusb.at(0).at(0), 0x12);
}

TEST_F(UsbfnOverLibusbTest, ResetPipeClearsAHaltedOutputPipe) {
    auto board = plugBoard("1-3");
    OpenBoard open(interfacePaths().at(0));
    ASSERT_TRUE(open.valid());
    const auto block = frameOf(board::kBlockBytes, 1);
    uint32_t written = 0;

    board->stallEndpoint(board::kDataOutEndpoint);
    EXPECT_FALSE(WriteFile(open.output.get(), block.data(), uint32_t(block.size()), &written));
    // A stalled endpoint reaches the caller as ERROR_GEN_FAILURE, distinct from the errors for a
    // removed board and for a time-out.
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);

    uint32_t pipeIndex = 0;  // pipe index 0 is endpoint 2, the output pipe
    ASSERT_TRUE(DeviceIoControl(open.device.get(), IoctlResetPipe, &pipeIndex, sizeof pipeIndex, nullptr, 0, nullptr))
        << GetLastError();
    EXPECT_FALSE(board->endpointHalted(board::kDataOutEndpoint));
    EXPECT_TRUE(WriteFile(open.output.get(), block.data(), uint32_t(block.size()), &written)) << GetLastError();

    const auto requests = board->requests();
    ASSERT_FALSE(requests.empty());
    // The clear must arrive at the board as a request; resetting only the host's side would leave
    // the endpoint halted.
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const Request& r) {
        return r.kind == Request::Kind::ClearHalt && r.endpoint == board::kDataOutEndpoint;
    }));
    EXPECT_EQ(requests.back().kind, Request::Kind::BulkOut);

    // Abort has nothing to cancel with synchronous transfers: it succeeds without a request.
    const size_t before = board->requests().size();
    ASSERT_TRUE(DeviceIoControl(open.device.get(), IoctlAbortPipe, &pipeIndex, sizeof pipeIndex, nullptr, 0, nullptr));
    EXPECT_EQ(board->requests().size(), before);
}

TEST_F(UsbfnOverLibusbTest, ABoardRemovedWhileOpenIsNoLongerAttached) {
    auto board = plugBoard("1-3");
    const auto path = interfacePaths().at(0);
    OpenBoard open(path);
    ASSERT_TRUE(open.valid());
    // Starts at a value that is neither 0 nor 1, so an output left unwritten is noticed.
    uint32_t attached = 7;
    ASSERT_TRUE(DeviceIoControl(open.device.get(), IoctlIsDeviceAttached, nullptr, 0, &attached, sizeof attached, nullptr));
    EXPECT_EQ(attached, 1u);

    bus.unplug("1-3");
    // Abort sends nothing to the board, and still knows it has gone.
    uint32_t pipeIndex = 0;
    EXPECT_FALSE(DeviceIoControl(open.device.get(), IoctlAbortPipe, &pipeIndex, sizeof pipeIndex, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The query itself succeeds for a removed board; the answer is in the output value, not in the
    // return value.
    ASSERT_TRUE(DeviceIoControl(open.device.get(), IoctlIsDeviceAttached, nullptr, 0, &attached, sizeof attached, nullptr));
    EXPECT_EQ(attached, 0u);
    EXPECT_FALSE(vendorWrite(open.device.get(), {board::CmdResetBlock, 0, 0}));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    const auto block = frameOf(board::kBlockBytes, 1);
    uint32_t written = 0;
    EXPECT_FALSE(WriteFile(open.output.get(), block.data(), uint32_t(block.size()), &written));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(interfacePaths().empty());
    Handle again(openPath(path));
    EXPECT_FALSE(again.valid());
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    // The model's log was cleared when it was plugged, so an empty one shows that neither opening,
    // querying nor the failed calls reached the board.
    EXPECT_TRUE(board->requests().empty());
}

TEST_F(UsbfnOverLibusbTest, TwoBoardsAreNumberedByPortFromCallToCall) {
    // The higher port is plugged first and so gets the lower address; the order expected below can
    // then come only from the ports.
    auto second = plugBoard("1-4");
    auto first = plugBoard("1-2");
    // Another vendor's device between them is not a board of this class.
    simboard::BoardConfig other;
    other.vendorId = 0x1111;
    plugBoard("1-3", other);

    const std::vector<std::u16string> expected = {
        interfacePathFor(board::vendorId(), board::productId(), "1-2"),
        interfacePathFor(board::vendorId(), board::productId(), "1-4"),
    };
    EXPECT_EQ(interfacePaths(), expected);
    // Asked twice because board numbers must not change between two enumerations.
    EXPECT_EQ(interfacePaths(), expected);

    {
        // The inner scope closes these handles before the board is unplugged.
        OpenBoard open(interfacePaths().at(1));  // board 2
        ASSERT_TRUE(open.valid());
        ASSERT_TRUE(vendorWrite(open.device.get(), {board::CmdResetBlock, 5, 0}));
    }
    EXPECT_TRUE(first->requests().empty());
    ASSERT_EQ(second->requests().size(), 1u);
    EXPECT_EQ(second->requests()[0].setup.wValue, 5);

    // Board 2 leaves and comes back into its port: still board 2.
    bus.unplug("1-4");
    EXPECT_EQ(interfacePaths(), std::vector<std::u16string>{expected[0]});
    // This is a new model with a new address, yet its path is the same because the port is.
    // `second` still refers to the old model.
    plugBoard("1-4");
    EXPECT_EQ(interfacePaths(), expected);
}

TEST_F(UsbfnOverLibusbTest, ABoardWithoutPermissionsCannotBeOpened) {
    plugBoard("1-3");
    bus.denyAccess("1-3");
    const auto path = interfacePaths().at(0);
    // Starts before the open so that the message printed for the refusal is captured.
    diagnostics::Capture capture;
    uint32_t error;
    {
        // Needed when the tests run as root, who could open the node despite its missing
        // permissions. The path was looked up beforehand, so only the open runs without them.
        usbtest::WithoutRootFileAccess unprivileged;
        Handle device(openPath(path));
        // Read at once, before closing handles or restoring capabilities could change the last
        // error.
        error = GetLastError();
        EXPECT_FALSE(device.valid());
    }
    const std::string said = capture.text();
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_NE(said.find("1-3"), std::string::npos) << said;
    EXPECT_NE(said.find("udev"), std::string::npos) << said;
}

TEST_F(UsbfnOverLibusbTest, AWriteTheBoardNeverTakesFailsAsATimeOut) {
    // A 50 ms limit keeps the wait short. It must be set before the board is opened, and TearDown
    // restores the default.
    setTransport(usbhost::makeLibusbTransport({std::chrono::milliseconds(50)}));
    auto board = plugBoard("1-3");
    OpenBoard open(interfacePaths().at(0));
    ASSERT_TRUE(open.valid());
    // Holds only the output endpoint, and only after the open has succeeded, so the write is the
    // one call that can run out of time.
    bus.holdTransfers("1-3", board::kDataOutEndpoint);
    const auto block = frameOf(board::kBlockBytes, 1);
    uint32_t written = 0;
    EXPECT_FALSE(WriteFile(open.output.get(), block.data(), uint32_t(block.size()), &written));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
    // The held transfer was never passed to the model, so a timed-out write leaves no trace in its
    // log.
    EXPECT_TRUE(board->requests().empty());
}

}  // namespace
