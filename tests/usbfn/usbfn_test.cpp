// The function driver's device-control codes, pipe writes and error codes, as the simulated board
// receives them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "test_support.h"

using namespace usbfn;
using simboard::Request;
using usbfn_test::ScopedEnv;
using usbfn_test::SimFixture;

namespace {

// One board, opened as the device link opens it: device, output pipe, input pipe.
class OpenBoard : public SimFixture {
protected:
    void SetUp() override {
        // Goes first: it clears the bus, installs the simulated transport and notes the number of
        // open handles before this fixture opens its three.
        SimFixture::SetUp();
        board_ = plugBoard();
        device_ = open(pathOf("sim-1"));
        output_ = open(pathOf("sim-1") + u"\\PIPE00");
        input_ = open(pathOf("sim-1") + u"\\PIPE01");
        // A fatal failure here skips the test's body, so the tests can use the handles without
        // checking them again.
        ASSERT_TRUE(device_.valid() && output_.valid() && input_.valid());
    }
    // The handles have to be closed before the base class compares the open count with its
    // baseline; as members they would otherwise live until after that check and be reported as
    // left open.
    void TearDown() override {
        device_.reset();
        output_.reset();
        input_.reset();
        SimFixture::TearDown();
    }

    // Hands the driver a counter of its own every time, so a caller that doesn't want the count
    // can leave it out. The error code stays in GetLastError() for the caller to read next.
    bool ioctl(uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength, uint32_t* returned = nullptr) {
        uint32_t count = 0;
        const bool ok = DeviceIoControl(device_.get(), code, in, inLength, out, outLength, &count);
        if (returned) *returned = count;
        return ok;
    }
    // Sends to the output pipe and, like ioctl(), stores the count on failure too, so tests can
    // check that it went to 0.
    bool write(const std::vector<uint8_t>& data, uint32_t* written = nullptr) {
        uint32_t count = 0;
        const bool ok = WriteFile(output_.get(), data.data(), uint32_t(data.size()), &count);
        if (written) *written = count;
        return ok;
    }

    // The board's side of the conversation: tests read its request log and set its faults. The
    // shared pointer also keeps the object after it has been unplugged.
    std::shared_ptr<simboard::SimBoard> board_;
    UniqueHandle device_, output_, input_;
};

TEST_F(OpenBoard, VendorWritesCarryPacketsOfTwoAndThreeBytes) {
    struct Case { std::vector<uint8_t> packet; uint16_t value; };
    const std::vector<Case> cases = {
        {{board::CmdSetHardwareRev, 0x05}, 0x0005},         // length 2: argument 2 is not sent
        {{board::CmdLoadBlock, 0x02, 0x00}, 0x0002},
        {{board::CmdEEPromSeek, 0x12, 0x34}, 0x3412},       // argument 1 low, argument 2 high
    };
    for (const auto& c : cases) {
        // Empties the log so that entry 0 belongs to the case at hand.
        board_->clearRequests();
        std::vector<uint8_t> packet = c.packet;
        uint32_t returned = 0;
        ASSERT_TRUE(ioctl(IoctlVendorWrite, packet.data(), uint32_t(packet.size()), packet.data(),
                          uint32_t(packet.size()), &returned));
        EXPECT_EQ(returned, packet.size());
        EXPECT_EQ(packet, c.packet);  // a write leaves the packet as it was
        const auto log = board_->requests();
        ASSERT_EQ(log.size(), 1u);
        // 0x40 marks a vendor request to the device. The packet's length travels in wIndex and
        // wLength is 0, as everything fits in the setup packet and no data follows.
        EXPECT_EQ(log[0].setup.bmRequestType, 0x40);
        EXPECT_EQ(log[0].setup.bRequest, c.packet[0]);
        EXPECT_EQ(log[0].setup.wValue, c.value);
        EXPECT_EQ(log[0].setup.wIndex, c.packet.size());
        EXPECT_EQ(log[0].setup.wLength, 0);
    }
}

TEST_F(OpenBoard, VendorReadsReplaceThePacketWithTheReply) {
    // The reply comes low byte first, so 0x8102 is read below as 02 81.
    board_->setFirmwareRev(0x8102);
    board_->setEndpointStatus(6, 0x33);
    uint8_t two[2] = {board::CmdGetFirmwareRev, 0};
    uint32_t returned = 0;
    ASSERT_TRUE(ioctl(IoctlVendorRead, two, 2, two, 2, &returned));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(two[0], 0x02);
    EXPECT_EQ(two[1], 0x81);

    // The endpoint number is argument 2 and so lands in the high byte of wValue: 0 | 6 << 8 is
    // 0x0600. The reply's first byte then overwrites the command code in the packet.
    uint8_t three[3] = {board::CmdGetEndPointStatus, 0, 6};
    ASSERT_TRUE(ioctl(IoctlVendorRead, three, 3, three, 3, &returned));
    EXPECT_EQ(three[0], 0x33);
    const auto log = board_->requests();
    ASSERT_EQ(log.size(), 2u);
    // 0xC0 is a vendor request from the device; unlike a write, it has the packet's length in
    // wLength as well, as room for the reply.
    EXPECT_EQ(log[1].setup.bmRequestType, 0xC0);
    EXPECT_EQ(log[1].setup.wValue, 0x0600);
    EXPECT_EQ(log[1].setup.wIndex, 3);
    EXPECT_EQ(log[1].setup.wLength, 3);
}

struct BufferCase {
    const char* name;
    uint32_t code;
    uint32_t inLength, outLength;
    uint32_t pipeIndex;  // the input's first word, for the pipe codes
    uint32_t expectedError;
};

// Each case runs on a board that is open and working, so a refusal can come only from the code and
// the buffer lengths.
class BufferRules : public OpenBoard, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferRules, RefusedBeforeAnythingReachesTheBoard) {
    const auto& c = GetParam();
    uint8_t in[300] = {board::CmdFloatMirrors}, out[300] = {};
    // For the pipe codes the first four bytes are an index and replace the command byte. They are
    // copied because a byte array need not be aligned for a 32-bit store.
    if (c.code == IoctlResetPipe || c.code == IoctlAbortPipe) std::memcpy(in, &c.pipeIndex, 4);
    // Starts at a value no case produces, so the 0 expected below shows that a refused call resets
    // the count.
    uint32_t returned = 99;
    EXPECT_FALSE(DeviceIoControl(device_.get(), c.code, in, c.inLength, out, c.outLength, &returned));
    EXPECT_EQ(GetLastError(), c.expectedError);
    EXPECT_EQ(returned, 0u);
    EXPECT_TRUE(board_->requests().empty());
}

// Many lengths sit one below the limit: 5 bytes for a 6-byte version, 3 for a 4-byte flag, 17 for
// an 18-byte descriptor. A vendor packet has two or three bytes: one is too short, which is a
// buffer error, and four is a wrong argument. A vendor read also needs an output at least as long
// as its input, so 3 in and 2 out is refused.
INSTANTIATE_TEST_SUITE_P(
    Codes, BufferRules,
    ::testing::Values(BufferCase{"UnknownCode", 0x222000, 3, 3, 0, ERROR_INVALID_PARAMETER},
                      BufferCase{"ResetPipeShortInput", IoctlResetPipe, 2, 0, 0, ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"ResetPipeIndex2", IoctlResetPipe, 4, 0, 2, ERROR_INVALID_PARAMETER},
                      BufferCase{"AbortPipeIndex6", IoctlAbortPipe, 4, 0, 6, ERROR_INVALID_PARAMETER},
                      BufferCase{"DriverVersionShort", IoctlGetDriverVersion, 0, 5, 0, ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"AttachedShort", IoctlIsDeviceAttached, 0, 3, 0, ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"DeviceDescriptorShort", IoctlGetDeviceDescriptor, 256, 17, 0,
                                 ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"ConfigShort", IoctlGetConfigDescriptor, 256, 8, 0, ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"OtherSpeedShort", IoctlGetOtherSpeedConfigDescriptor, 0, 0, 0,
                                 ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"VendorWriteOneByte", IoctlVendorWrite, 1, 1, 0, ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"VendorWriteFourBytes", IoctlVendorWrite, 4, 4, 0, ERROR_INVALID_PARAMETER},
                      BufferCase{"VendorReadNoRoomForReply", IoctlVendorRead, 3, 2, 0, ERROR_INSUFFICIENT_BUFFER},
                      BufferCase{"VendorReadEmpty", IoctlVendorRead, 0, 3, 0, ERROR_INSUFFICIENT_BUFFER}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(OpenBoard, NullBuffersWithALengthAreRefused) {
    uint8_t packet[3] = {board::CmdFloatMirrors, 0, 0};
    EXPECT_FALSE(ioctl(IoctlVendorWrite, nullptr, 3, packet, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The null input has length 0 and is allowed; it is the null output with a length of 256 that
    // is refused.
    EXPECT_FALSE(ioctl(IoctlGetDeviceDescriptor, nullptr, 0, nullptr, 256));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An unknown handle is reported as such even though the buffers are good, and passing null for
    // the count is accepted.
    EXPECT_FALSE(DeviceIoControl(0x4444, IoctlVendorWrite, packet, 3, packet, 3, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(board_->requests().empty());
}

TEST_F(OpenBoard, DescriptorCodesFillTheCallersBuffer) {
    struct Case { uint32_t code; uint16_t value, wLength; size_t size; uint8_t type; };
    // The high byte of wValue is the descriptor type: 1 device, 2 configuration, 7 other speed.
    // The device descriptor is requested with its exact 18 bytes; the other two ask for the
    // caller's 256 and get 32.
    for (const auto& c : {Case{IoctlGetDeviceDescriptor, 0x0100, 18, 18, 1},
                          Case{IoctlGetConfigDescriptor, 0x0200, 256, 32, 2},
                          Case{IoctlGetOtherSpeedConfigDescriptor, 0x0700, 256, 32, 7}}) {
        board_->clearRequests();
        std::vector<uint8_t> buffer(256, 0);
        uint32_t returned = 0;
        ASSERT_TRUE(ioctl(c.code, buffer.data(), 256, buffer.data(), 256, &returned));
        EXPECT_EQ(returned, c.size);
        // A descriptor's first byte is its own length. For a configuration that is the 9-byte
        // header, not the 32 bytes that come back with it.
        EXPECT_EQ(buffer[0], c.code == IoctlGetDeviceDescriptor ? 18 : 9);
        EXPECT_EQ(buffer[1], c.type);
        EXPECT_EQ(buffer[c.size], 0);  // nothing beyond the descriptor
        const auto log = board_->requests();
        ASSERT_EQ(log.size(), 1u);
        // 0x80 with request 6 is the standard request for a descriptor, as opposed to the vendor
        // requests above.
        EXPECT_EQ(log[0].setup.bmRequestType, 0x80);
        EXPECT_EQ(log[0].setup.bRequest, 6);
        EXPECT_EQ(log[0].setup.wValue, c.value);
        EXPECT_EQ(log[0].setup.wLength, c.wLength);
    }
    std::vector<uint8_t> device(256);
    ASSERT_TRUE(ioctl(IoctlGetDeviceDescriptor, device.data(), 256, device.data(), 256));
    // The product id is stored low byte first at offsets 10 and 11: 0x11 | 0x33 << 8 is 0x3311.
    EXPECT_EQ(device[10] | device[11] << 8, 0x3311);

    board_->failDescriptorRequests(true);
    EXPECT_FALSE(ioctl(IoctlGetConfigDescriptor, device.data(), 256, device.data(), 256));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
}

TEST_F(OpenBoard, PipeCodesBecomeClearHaltAbortAndReset) {
    // The endpoint stays halted until it is cleared, so the write fails before any pipe code has
    // been sent.
    board_->stallEndpoint(0x02);
    EXPECT_FALSE(write({1, 2, 3}));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    // Drops what the failed write left in the log, so the four entries checked below are those of
    // the four pipe and reset calls.
    board_->clearRequests();

    // Pipe indexes are the driver's own numbering: 0 becomes endpoint 0x02, the output, and 1
    // becomes 0x86, the input.
    uint32_t index = 0;
    ASSERT_TRUE(ioctl(IoctlResetPipe, &index, 4, nullptr, 0));
    index = 1;
    ASSERT_TRUE(ioctl(IoctlResetPipe, &index, 4, nullptr, 0));
    ASSERT_TRUE(ioctl(IoctlAbortPipe, &index, 4, nullptr, 0));
    ASSERT_TRUE(ioctl(IoctlReboot, nullptr, 0, nullptr, 0));
    const auto log = board_->requests();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].kind, Request::Kind::ClearHalt);
    EXPECT_EQ(log[0].endpoint, 0x02);
    EXPECT_EQ(log[1].kind, Request::Kind::ClearHalt);
    EXPECT_EQ(log[1].endpoint, 0x86);
    EXPECT_EQ(log[2].kind, Request::Kind::Abort);
    EXPECT_EQ(log[2].endpoint, 0x86);
    EXPECT_EQ(log[3].kind, Request::Kind::Reset);
    EXPECT_EQ(board_->resets(), 1);
    EXPECT_TRUE(write({1, 2, 3}));  // the halt is gone
}

TEST_F(OpenBoard, DriverVersionWords) {
    auto version = [&] {
        // Filled with 9s so that a word the driver didn't write would show; three 16-bit words
        // make the 6 bytes expected.
        uint16_t words[3] = {9, 9, 9};
        uint32_t returned = 0;
        EXPECT_TRUE(ioctl(IoctlGetDriverVersion, nullptr, 0, words, 6, &returned));
        EXPECT_EQ(returned, 6u);
        return std::vector<uint16_t>(words, words + 3);
    };
    EXPECT_EQ(version(), (std::vector<uint16_t>{1, 0, 0}));
    {
        ScopedEnv setting("JBX_DRIVER_VERSION", "2,5,1");
        EXPECT_EQ(version(), (std::vector<uint16_t>{2, 5, 1}));
    }
    {
        // Two numbers are not a version: the setting is ignored as a whole and gives 1, 0, 0, not
        // 2, 5, 0.
        ScopedEnv setting("JBX_DRIVER_VERSION", "2,5");
        EXPECT_EQ(version(), (std::vector<uint16_t>{1, 0, 0}));
    }
    // With no setting in force, the version given to the simulated board is the one reported.
    board_->setDriverVersion({3, 7, 0});
    EXPECT_EQ(version(), (std::vector<uint16_t>{3, 7, 0}));
    EXPECT_TRUE(board_->requests().empty());  // the driver answers for itself
}

TEST_F(OpenBoard, LoadFrameInTwoWritesLandsInFrameMemory) {
    std::vector<uint8_t> frame(board::kFrameBytes);
    // i * 31 alone repeats every 256 bytes; adding i >> 10 shifts the pattern at every kilobyte.
    // Byte 0 is 0 and byte 1024 is 1, so parts of the frame landing in the wrong place would be
    // noticed.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 31 + (i >> 10));
    uint8_t packet[3] = {board::CmdLoadResetFrame, 0, 0};
    // The command comes before the data: it tells the board what the bytes on the output pipe are
    // for.
    ASSERT_TRUE(ioctl(IoctlVendorWrite, packet, 3, packet, 3));
    uint32_t written = 0;
    ASSERT_TRUE(write({frame.begin(), frame.begin() + board::kMaxWriteChunk}, &written));
    EXPECT_EQ(written, uint32_t(board::kMaxWriteChunk));
    // Carries no position; the board continues where the first write ended.
    ASSERT_TRUE(write({frame.begin() + board::kMaxWriteChunk, frame.end()}, &written));
    EXPECT_EQ(board_->frameMemory(), frame);
    EXPECT_EQ(board_->mirrors(), frame);
    const auto log = board_->requests();
    // One command and two data writes: a chunk of the largest size reaches the board as one
    // request and isn't split up.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].endpoint, 0x02);
    EXPECT_EQ(log[1].data.size(), size_t(board::kMaxWriteChunk));
}

TEST_F(OpenBoard, WritesGoToTheOutputPipeOnly) {
    const uint8_t byte = 1;
    uint32_t written = 5;
    // The input pipe is a real pipe that can't be written, hence an invalid function; the device's
    // handle is no pipe and gets the same error as no handle at all.
    EXPECT_FALSE(WriteFile(input_.get(), &byte, 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    // The count was 5 before the call, so the failing write must have set it to 0.
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(WriteFile(device_.get(), &byte, 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(INVALID_HANDLE_VALUE, &byte, 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(output_.get(), nullptr, 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(board_->requests().empty());
}

TEST_F(OpenBoard, UnpluggedBoardFailsEveryCallButReportsItselfDetached) {
    // The three handles stay open, and the calls below go through them to a board that is gone.
    simboard::SimBus::instance().unplug("sim-1");
    uint8_t packet[3] = {board::CmdFloatMirrors, 0, 0};
    uint8_t buffer[256] = {};
    uint32_t index = 0;
    // Every entry is well formed, so each would pass the length checks and fails just because the
    // board is missing. That includes the driver version, which needs no request to the board when
    // it is present.
    struct Case { uint32_t code; void* in; uint32_t inLength; void* out; uint32_t outLength; };
    for (const auto& c : {Case{IoctlVendorWrite, packet, 3, packet, 3}, Case{IoctlVendorRead, packet, 3, packet, 3},
                          Case{IoctlGetDeviceDescriptor, buffer, 256, buffer, 256},
                          Case{IoctlGetConfigDescriptor, buffer, 256, buffer, 256},
                          Case{IoctlGetOtherSpeedConfigDescriptor, buffer, 256, buffer, 256},
                          Case{IoctlResetPipe, &index, 4, nullptr, 0}, Case{IoctlAbortPipe, &index, 4, nullptr, 0},
                          Case{IoctlReboot, nullptr, 0, nullptr, 0}, Case{IoctlGetDriverVersion, nullptr, 0, buffer, 6}}) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
        EXPECT_FALSE(ioctl(c.code, c.in, c.inLength, c.out, c.outLength));
        EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    }
    EXPECT_FALSE(write({1}));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    // The one code that still succeeds: absence is its answer, not an error. The 7 shows that the
    // 0 was really written.
    uint32_t attached = 7, returned = 0;
    ASSERT_TRUE(ioctl(IoctlIsDeviceAttached, nullptr, 0, &attached, 4, &returned));
    EXPECT_EQ(attached, 0u);
    EXPECT_EQ(returned, 4u);
    EXPECT_TRUE(board_->requests().empty());

    // Opening by path gives the same error as using an old handle, since the path is good and its
    // slot is empty.
    EXPECT_FALSE(open(pathOf("sim-1")).valid());
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    // A board that comes back into the slot, even the same one, is a new device: new handles reach
    // it, old ones do not.
    const auto back = board_;
    simboard::SimBus::instance().plug(back, "sim-1");
    auto fresh = open(pathOf("sim-1"));
    ASSERT_TRUE(fresh.valid());
    EXPECT_TRUE(DeviceIoControl(fresh.get(), IoctlVendorWrite, packet, 3, packet, 3, &returned));
    // The old handle keeps failing even though the same board object is back in the same slot.
    EXPECT_FALSE(ioctl(IoctlVendorWrite, packet, 3, packet, 3));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    ASSERT_TRUE(ioctl(IoctlIsDeviceAttached, nullptr, 0, &attached, 4));
    EXPECT_EQ(attached, 0u);
    // Just the command sent through the new handle arrived; all the calls on old handles were
    // stopped in the driver.
    EXPECT_EQ(back->requests().size(), 1u);
}

TEST_F(OpenBoard, IsDeviceAttachedWhilePresent) {
    uint32_t attached = 0;
    ASSERT_TRUE(ioctl(IoctlIsDeviceAttached, nullptr, 0, &attached, 4));
    EXPECT_EQ(attached, 1u);
}

TEST_F(OpenBoard, BoardFaultsBecomeSystemErrors) {
    uint8_t packet[3] = {board::CmdResetBlock, 0, 0};
    // The fault strikes once: the first call fails and the same call repeated below gets through.
    board_->failCommand(board::CmdResetBlock);
    EXPECT_FALSE(ioctl(IoctlVendorWrite, packet, 3, packet, 3));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_TRUE(ioctl(IoctlVendorWrite, packet, 3, packet, 3));

    // -1 names no command, and the next request fails with the status given, here a timeout.
    board_->failCommand(-1, 1, usbfn::UsbStatus::Timeout);
    EXPECT_FALSE(ioctl(IoctlVendorRead, packet, 3, packet, 3));
    EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);

    // A failed data write reports 0 bytes written, and the repeated write then succeeds, so one
    // fault doesn't leave the pipe halted.
    board_->failDataWrite(0, 1, usbfn::UsbStatus::IoError);
    uint32_t written = 9;
    EXPECT_FALSE(write(std::vector<uint8_t>(board::kBlockBytes, 1), &written));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(write(std::vector<uint8_t>(board::kBlockBytes, 1)));
}

TEST_F(OpenBoard, LastErrorBelongsToTheCallingThread) {
    uint8_t packet[4] = {};
    // Four bytes are more than a vendor packet may have, which is an easy way to set an error on
    // this thread.
    EXPECT_FALSE(ioctl(IoctlVendorWrite, packet, 4, packet, 4));
    ASSERT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    uint32_t other = 1234;
    // The new thread starts without an error of its own and doesn't see this one's. Joining first
    // makes its result ready to read, and the initial 1234 shows that it was stored.
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(OpenBoard, ObserverSeesEveryCallWithItsOutcome) {
    std::vector<std::string> lines;
    setCallObserver([&](const std::string& line) { lines.push_back(line); });
    uint8_t packet[3] = {board::CmdLoadBlock, 2, 0};
    ASSERT_TRUE(DeviceIoControl(device_.get(), IoctlVendorWrite, packet, 3, packet, 3, nullptr));
    ASSERT_TRUE(write(std::vector<uint8_t>(board::kBlockBytes)));
    // A refused call is meant to be observed as well, with its error in place of a byte count.
    EXPECT_FALSE(WriteFile(input_.get(), packet, 1, nullptr));
    // The observer refers to the local lines, so it has to go before the test returns: the fixture
    // closes its handles before the base class drops the observer.
    setCallObserver(nullptr);
    ASSERT_TRUE(write({1}));  // no longer observed
    char device[16], output[16], input[16];
    // Handle numbers differ from run to run, so the expected lines are built from the actual ones,
    // in the hexadecimal form the observer uses.
    std::snprintf(device, sizeof device, "0x%llx", static_cast<long long>(device_.get()));
    std::snprintf(output, sizeof output, "0x%llx", static_cast<long long>(output_.get()));
    std::snprintf(input, sizeof input, "0x%llx", static_cast<long long>(input_.get()));
    // The first line shows the whole packet, f3 02 00, then the output length and the count
    // returned. A pipe write shows its length, 6144 for a block, and not its data; error 1 is
    // ERROR_INVALID_FUNCTION from the input pipe.
    const std::vector<std::string> expected = {
        std::string("DeviceIoControl ") + device + " 0x222414 in 3: f3 02 00 out 3 -> ok 3",
        std::string("WriteFile ") + output + " 6144 -> ok 6144",
        std::string("WriteFile ") + input + " 1 -> error 1",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SimFixture, HandlesAreReleasedAndNotReusable) {
    plugBoard();
    // Counted after plugging in, so the two extra handles checked below are those of the two
    // opens.
    const size_t before = openHandleCount();
    // Declared outside the block so that the number can still be tried after its owner has closed
    // it.
    HANDLE raw;
    {
        auto device = open(pathOf("sim-1"));
        auto pipe = open(pathOf("sim-1") + u"\\PIPE00");
        ASSERT_TRUE(device.valid() && pipe.valid());
        EXPECT_EQ(openHandleCount(), before + 2);
        raw = device.get();
    }
    EXPECT_EQ(openHandleCount(), before);
    EXPECT_FALSE(CloseHandle(raw));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Opened straight after the release, when a table that reuses free entries would give the old
    // number back; a stale handle would then reach someone else's device.
    auto next = open(pathOf("sim-1"));
    EXPECT_NE(next.get(), raw);  // a closed handle's number does not come back
}

TEST_F(SimFixture, ThreadsOpeningAndCommandingOneBoardAtOnce) {
    // Shared by all threads, so its request log is where a lost command would show.
    auto simBoard = plugBoard();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                // Opened and closed in every round, so the threads compete over the handle table
                // as well as over the board.
                auto handle = open(pathOf("sim-1"));
                // The block number runs from 0 to 15 and starts over.
                uint8_t packet[3] = {board::CmdResetBlock, uint8_t(i % 16), 0};
                uint32_t returned = 0;
                EXPECT_TRUE(DeviceIoControl(handle.get(), IoctlVendorWrite, packet, 3, packet, 3, &returned));
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads with 200 rounds each must leave exactly 800 requests; read after all threads have
    // been joined.
    EXPECT_EQ(simBoard->requests().size(), size_t(kThreads * kEach));
}

// ---- error codes and texts ----

TEST(ErrorCodes, TransportFailuresMapOntoSystemCodes) {
    struct Case { UsbStatus status; uint32_t code; };
    // Stall becomes the general failure that the tests above see from a halted pipe, and Ok is
    // mapped too, onto ERROR_SUCCESS, so a status can be converted without checking it first.
    for (const auto& c : {Case{UsbStatus::Ok, ERROR_SUCCESS}, Case{UsbStatus::NoDevice, ERROR_DEVICE_NOT_CONNECTED},
                          Case{UsbStatus::Stall, ERROR_GEN_FAILURE}, Case{UsbStatus::Timeout, ERROR_SEM_TIMEOUT},
                          Case{UsbStatus::Access, ERROR_ACCESS_DENIED}, Case{UsbStatus::Busy, ERROR_BUSY},
                          Case{UsbStatus::NotFound, ERROR_FILE_NOT_FOUND}, Case{UsbStatus::Overflow, ERROR_CRC},
                          Case{UsbStatus::InvalidParam, ERROR_INVALID_PARAMETER},
                          Case{UsbStatus::NotSupported, ERROR_NOT_SUPPORTED},
                          Case{UsbStatus::IoError, ERROR_IO_DEVICE}}) {
        SCOPED_TRACE(usbStatusName(c.status));
        EXPECT_EQ(errorFromStatus(c.status), c.code);
    }
}

TEST(ErrorCodes, EveryCodeHasAShortTextEndingLikeTheSystemsTexts) {
    for (uint32_t code :
         {ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED,
          ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_COMMAND, ERROR_CRC, ERROR_GEN_FAILURE,
          ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER, ERROR_BUSY, ERROR_SEM_TIMEOUT, ERROR_INSUFFICIENT_BUFFER,
          ERROR_BAD_PATHNAME, ERROR_NO_MORE_ITEMS, ERROR_IO_DEVICE, ERROR_DEVICE_NOT_CONNECTED}) {
        SCOPED_TRACE(code);
        const std::string text = FormatMessage(code);
        // Fatal on purpose: for a shorter text, size() - 3 would wrap around and substr would
        // throw.
        ASSERT_GT(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), ".\r\n");
        EXPECT_LT(text.size(), 128u);  // fits the device link's message buffer
    }
    EXPECT_EQ(FormatMessage(ERROR_DEVICE_NOT_CONNECTED), "The device is not connected.\r\n");
    // A code without a text gives an empty string, not a placeholder.
    EXPECT_EQ(FormatMessage(99999), "");
}

// A transport whose opens fail as a test says.
class RefusingTransport : public UsbTransport {
public:
    explicit RefusingTransport(UsbStatus status) : status_(status) {}
    // Lists one fitting board, so that an open gets past the lookup and fails in open() itself.
    std::vector<UsbDeviceInfo> enumerate() override { return {{"1-2", board::kDefaultVendorId, board::kProductId}}; }
    // Leaves the device pointer unset whatever the status, so with Ok it claims success and
    // delivers nothing.
    UsbStatus open(const std::string&, std::unique_ptr<UsbDevice>*) override { return status_; }

private:
    UsbStatus status_;
};

TEST(OpenFailures, ComeBackAsTheFittingSystemCode) {
    struct Case { UsbStatus status; uint32_t code; };
    // NotFound differs from the plain mapping: there it is ERROR_FILE_NOT_FOUND, but for a board
    // that was just listed it means the board has left. Ok without a device has to become an error
    // as well, or the caller would get a handle to nothing.
    for (const auto& c : {Case{UsbStatus::Access, ERROR_ACCESS_DENIED}, Case{UsbStatus::Busy, ERROR_BUSY},
                          Case{UsbStatus::NoDevice, ERROR_DEVICE_NOT_CONNECTED},
                          Case{UsbStatus::NotFound, ERROR_DEVICE_NOT_CONNECTED},  // left between listing and opening
                          Case{UsbStatus::Ok, ERROR_GEN_FAILURE}}) {             // a transport that gave no device
        SCOPED_TRACE(usbStatusName(c.status));
        setTransport(std::make_shared<RefusingTransport>(c.status));
        // The same ids and location as the transport lists, so each case differs in the status
        // alone.
        const auto path = interfacePathFor(board::kDefaultVendorId, board::kProductId, "1-2");
        EXPECT_EQ(CreateFile(path, GENERIC_READ | GENERIC_WRITE, 3, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.code);
    }
    setTransport(nullptr);
    // A failed open must leave no handle behind. The count covers the whole process, so 0 also
    // relies on earlier tests having closed theirs.
    EXPECT_EQ(openHandleCount(), 0u);
}

}  // namespace
