// The simulated board at USB level: descriptors, the command protocol, frame memory and mirrors,
// EEPROM, the request log, the trace file and injected faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numeric>
#include <thread>

#include <unistd.h>

#include "simboard/simboard.h"

using simboard::BoardConfig;
using simboard::Request;
using simboard::SimBoard;
using usbfn::SetupPacket;
using usbfn::UsbStatus;

namespace {

constexpr size_t kBlock = board::kBlockBytes;

// The sum is cut to a byte, and without the last term it would repeat every 256 bytes, so
// misplaced data could look right. With seed 9, bytes 0 and 1 are 9 and 16, and byte 256 is 10
// instead of 9 again.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
    return v;
}

// Each test gets a board of its own and talks to it directly, without bus or transport. The
// helpers build the same setup packets a host would send, so what they do also appears in the
// board's request log.
class BoardTest : public ::testing::Test {
protected:
    explicit BoardTest(BoardConfig config = {}) : board_(config) {}

    simboard::FullRequestRecord wholeRecord_;  // the tests compare every request

    // Sends a command without a data stage: a1 is the low byte of wValue and a2 the high byte, so
    // (1, 2) becomes 0x0201. The length argument travels in wIndex, while wLength is 0 and no
    // buffer is needed.
    UsbStatus command(uint8_t op, uint8_t a1 = 0, uint8_t a2 = 0, uint16_t length = 3) {
        SetupPacket s{board::kVendorOut, op, uint16_t(a1 | a2 << 8), length, 0};
        return board_.control(s, nullptr, nullptr);
    }
    // A reading command; nullopt when the board refused it.
    std::optional<std::vector<uint8_t>> query(uint8_t op, uint8_t a1 = 0, uint8_t a2 = 0, uint16_t length = 3) {
        // A read has a data stage, so the length stands both in wIndex, as for every command here,
        // and in wLength.
        SetupPacket s{board::kVendorIn, op, uint16_t(a1 | a2 << 8), length, length};
        // The filler and the odd starting count expose a board that reports success without
        // answering. Bytes it did not write stay 0xEE, and an unset count would leave a reply of
        // 99 bytes.
        std::vector<uint8_t> reply(length, 0xEE);
        size_t n = 99;
        if (board_.control(s, reply.data(), &n) != UsbStatus::Ok) return std::nullopt;
        reply.resize(n);
        return reply;
    }
    // The high byte of value is the descriptor type and the low byte its index, so 0x0200 asks for
    // configuration 0. The default length is larger than the descriptors tested here, and the
    // result is cut to the count the board returned.
    std::optional<std::vector<uint8_t>> descriptor(uint16_t value, uint16_t length = 256) {
        SetupPacket s{board::kStandardIn, board::kGetDescriptor, value, 0, length};
        std::vector<uint8_t> buffer(length);
        size_t n = 0;
        if (board_.control(s, buffer.data(), &n) != UsbStatus::Ok) return std::nullopt;
        buffer.resize(n);
        return buffer;
    }
    // The number of bytes taken is dropped here. A test that cares about it calls bulkOut()
    // itself.
    UsbStatus bulk(const std::vector<uint8_t>& data, uint8_t endpoint = board::kDataOutEndpoint) {
        size_t n = 0;
        return board_.bulkOut(endpoint, data.data(), data.size(), &n);
    }
    // Copies out one block. The index must lie inside the frame, because nothing checks it here.
    std::vector<uint8_t> block(const std::vector<uint8_t>& frame, int index) {
        return {frame.begin() + index * kBlock, frame.begin() + (index + 1) * kBlock};
    }

    SimBoard board_;
};

class FullSpeedBoardTest : public BoardTest {
protected:
    FullSpeedBoardTest() : BoardTest(config()) {}
    // Static because it is called to make the base class's argument, before any part of the
    // fixture exists.
    static BoardConfig config() {
        BoardConfig c;
        c.highSpeed = false;
        return c;
    }
};

TEST_F(BoardTest, DeviceDescriptorCarriesUsb2AndTheBoardIds) {
    const auto d = descriptor(0x0100);
    ASSERT_TRUE(d);
    // Two-byte fields go low byte first: 0x00, 0x02 is USB 2.00 and 0x11, 0x33 is product 0x3311.
    // The 64 is the packet size of endpoint 0, the three zeros near the end mean no strings, and
    // the final 1 is the number of configurations.
    const std::vector<uint8_t> expected = {18,   1, 0x00, 0x02, 0, 0, 0, 64, uint8_t(board::kDefaultVendorId),
                                           uint8_t(board::kDefaultVendorId >> 8), 0x11, 0x33, 0x00, 0x01, 0, 0, 0, 1};
    EXPECT_EQ(*d, expected);
}

TEST_F(BoardTest, ConfigurationSetHasInterfaceAndBothBulkEndpointsAtHighSpeed) {
    const auto set = descriptor(0x0200);
    ASSERT_TRUE(set);
    // 9 bytes of configuration, 9 of interface and 7 for each of two endpoints make 32. The
    // offsets 9, 18 and 25 below follow from that.
    ASSERT_EQ(set->size(), 32u);
    EXPECT_EQ((*set)[1], 2);
    EXPECT_EQ((*set)[2] | (*set)[3] << 8, 32);                 // wTotalLength
    EXPECT_EQ((*set)[9 + 1], 4);                               // interface
    EXPECT_EQ((*set)[9 + 4], 2);                               // two endpoints
    const std::vector<uint8_t> out(set->begin() + 18, set->begin() + 25), in(set->begin() + 25, set->end());
    // Type 2 is bulk, and 0x00, 0x02 is a packet size of 512, the high-speed one. In the address
    // 0x86 the top bit marks the IN direction of endpoint 6.
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 5, 0x02, 2, 0x00, 0x02, 0}));
    EXPECT_EQ(in, (std::vector<uint8_t>{7, 5, 0x86, 2, 0x00, 0x02, 0}));

    // Type 7 describes the same configuration at the speed not in use. The layout is the same, but
    // the packets are the 64 bytes of full speed.
    const auto other = descriptor(0x0700);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->size(), 32u);
    EXPECT_EQ((*other)[1], 7);
    EXPECT_EQ((*other)[18 + 4] | (*other)[18 + 5] << 8, 64);
    EXPECT_EQ((*other)[25 + 4] | (*other)[25 + 5] << 8, 64);
}

TEST_F(FullSpeedBoardTest, ConfigurationInUseHasFullSpeedPacketsAndOtherSpeedTheHighOnes) {
    // The sizes swap places compared with the high-speed board: the configuration in use now has
    // 64 and the other one 512. The types in byte 1 stay 2 and 7.
    const auto set = descriptor(0x0200), other = descriptor(0x0700);
    ASSERT_TRUE(set && other);
    EXPECT_EQ((*set)[1], 2);
    EXPECT_EQ((*set)[18 + 4] | (*set)[18 + 5] << 8, 64);
    EXPECT_EQ((*other)[1], 7);
    EXPECT_EQ((*other)[18 + 4] | (*other)[18 + 5] << 8, 512);
    EXPECT_EQ(query(board::CmdGetSpeedMode, 0, 0, 2), (std::vector<uint8_t>{0, 0}));
}

TEST_F(BoardTest, DescriptorRequestsTruncateToTheAskedLengthAndUnknownOnesStall) {
    // A short request is how a host first learns the total length, so the board has to cut the 32
    // bytes to 9 and not refuse.
    EXPECT_EQ(descriptor(0x0200, 9)->size(), 9u);
    EXPECT_EQ(descriptor(0x0100, 8)->size(), 8u);
    EXPECT_EQ(descriptor(0x0100, 0)->size(), 0u);  // no data stage, no buffer
    EXPECT_FALSE(descriptor(0x0300));  // no strings
    EXPECT_FALSE(descriptor(0x0201));  // one configuration only
    // A switch that holds until it is turned off, unlike the counted faults further down.
    board_.failDescriptorRequests(true);
    EXPECT_FALSE(descriptor(0x0100));
    board_.failDescriptorRequests(false);
    EXPECT_TRUE(descriptor(0x0100));
}

TEST_F(BoardTest, QueriesAnswerTheBoardValues) {
    // The value is sent low byte first, so 0x8102 is expected as 0x02, 0x81 below.
    board_.setFirmwareRev(0x8102);
    board_.setStatus(0x21, 0x42);
    // The endpoint is given by its number alone, without the direction bit of 0x86, and the query
    // below names it the same way in its second argument.
    board_.setEndpointStatus(6, 0x05);
    struct Case { uint8_t op, a1, a2; uint16_t length; std::vector<uint8_t> reply; };
    const std::vector<Case> cases = {
        {board::CmdGetFirmwareRev, 0, 0, 2, {0x02, 0x81}},  // minor, then major with the unreleased mark
        {board::CmdGetSpeedMode, 0, 0, 2, {1, 0}},
        {board::CmdGetEEPromAddress, 0, 0, 2, {3, 0}},
        {board::CmdGetHardwareRev, 0, 0, 2, {3, 0}},
        {board::CmdGetDeviceStatus, 0, 0, 3, {0x21, 0, 0}},
        {board::CmdGetVendorStatus, 0, 0, 3, {0x42, 0, 0}},
        {board::CmdGetEndPointStatus, 0, 6, 3, {0x05, 0, 0}},
        {board::CmdGetEndPointStatus, 0, 2, 3, {0x04, 0, 0}},  // the default: not stalled, FIFO empty
        {board::CmdGetEndPointStatus, 0, 1, 3, {0, 0, 0}},     // no such endpoint
        {board::CmdGetVendorStatus, 0, 0, 0, {}},  // no data stage, no buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int(c.op));
        // The reply has to have the asked length, with zeros after the value. A refusal comes back
        // as nullopt and fails the comparison too.
        EXPECT_EQ(query(c.op, c.a1, c.a2, c.length), c.reply);
    }
}

TEST_F(BoardTest, SettersChangeWhatTheBoardReports) {
    EXPECT_EQ(command(board::CmdSetHardwareRev, 7, 0, 2), UsbStatus::Ok);
    EXPECT_EQ(command(board::CmdSetEEPromAddress, 1), UsbStatus::Ok);
    EXPECT_EQ(command(board::CmdLoadTestPattern, 4), UsbStatus::Ok);
    // Two of the values are checked twice, by a query as a host sees them and through the board's
    // accessors. The test pattern is checked by its accessor only.
    EXPECT_EQ(query(board::CmdGetHardwareRev, 0, 0, 2), (std::vector<uint8_t>{7, 0}));
    EXPECT_EQ(query(board::CmdGetEEPromAddress, 0, 0, 2), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(board_.hardwareRev(), 7);
    EXPECT_EQ(board_.eepromAddress(), 1);
    EXPECT_EQ(board_.testPattern(), 4);
}

TEST_F(BoardTest, UnknownRequestsAndWrongDirectionsStall) {
    EXPECT_EQ(command(0x00), UsbStatus::Stall);
    EXPECT_EQ(command(board::CmdGetFirmwareRev, 0, 0, 2), UsbStatus::Stall);  // a reading command sent as a write
    EXPECT_FALSE(query(board::CmdLoadBlock));                                 // a write sent as a read
    // 0x21 marks a class request to an interface, neither vendor nor standard, so it has to stall
    // whatever its number is.
    SetupPacket classRequest{0x21, 0x01, 0, 0, 0};
    EXPECT_EQ(board_.control(classRequest, nullptr, nullptr), UsbStatus::Stall);
    const auto log = board_.requests();
    // Refused requests are logged as well: three from the helpers and the one sent directly.
    ASSERT_EQ(log.size(), 4u);
    for (const auto& r : log) EXPECT_EQ(r.status, UsbStatus::Stall);
}

TEST_F(BoardTest, LoadBlockFillsOneBlockOfFrameMemoryAndResetShowsIt) {
    const auto data = pattern(kBlock, 9);
    // The command carries no pixels. It only says where the next bulk data belongs, so it has to
    // come before the write.
    ASSERT_EQ(command(board::CmdLoadBlock, 2), UsbStatus::Ok);
    ASSERT_EQ(bulk(data), UsbStatus::Ok);
    const auto memory = board_.frameMemory();
    EXPECT_EQ(block(memory, 2), data);
    // Block 2 was just found equal to the data, so equal sums mean that all other bytes of the
    // frame are 0.
    EXPECT_EQ(std::accumulate(memory.begin(), memory.end(), 0u), std::accumulate(data.begin(), data.end(), 0u));
    EXPECT_EQ(block(board_.mirrors(), 2), std::vector<uint8_t>(kBlock, 0));  // not shown before a reset

    ASSERT_EQ(command(board::CmdResetBlock, 2), UsbStatus::Ok);
    EXPECT_EQ(block(board_.mirrors(), 2), data);
}

TEST_F(BoardTest, LoadResetFrameFillsAllBlocksAcrossWritesAndShowsThemWhenComplete) {
    // The frame is longer than a single write may be, so it goes in two. The board has to remember
    // its position between them.
    const auto frame = pattern(board::kFrameBytes, 3);
    const std::vector<uint8_t> first(frame.begin(), frame.begin() + board::kMaxWriteChunk),
        second(frame.begin() + board::kMaxWriteChunk, frame.end());
    ASSERT_EQ(command(board::CmdLoadResetFrame), UsbStatus::Ok);
    ASSERT_EQ(bulk(first), UsbStatus::Ok);
    EXPECT_EQ(board_.mirrors(), std::vector<uint8_t>(board::kFrameBytes, 0));  // half a frame: no reset yet
    ASSERT_EQ(bulk(second), UsbStatus::Ok);
    EXPECT_EQ(board_.frameMemory(), frame);
    EXPECT_EQ(board_.mirrors(), frame);
}

TEST_F(BoardTest, MirrorCommands) {
    const auto frame = pattern(board::kFrameBytes, 1);
    ASSERT_EQ(command(board::CmdLoadFrame), UsbStatus::Ok);
    ASSERT_EQ(bulk(frame), UsbStatus::Ok);
    // 0xFF stands for all blocks in the reset commands.
    ASSERT_EQ(command(board::CmdResetBlock, 0xFF), UsbStatus::Ok);
    ASSERT_EQ(board_.mirrors(), frame);

    // Clear empties memory only; the mirrors keep their picture until reset.
    ASSERT_EQ(command(board::CmdClearBlock, 5), UsbStatus::Ok);
    EXPECT_EQ(block(board_.frameMemory(), 5), std::vector<uint8_t>(kBlock, 0));
    EXPECT_EQ(block(board_.mirrors(), 5), block(frame, 5));
    ASSERT_EQ(command(board::CmdResetBlock, 5), UsbStatus::Ok);
    EXPECT_EQ(block(board_.mirrors(), 5), std::vector<uint8_t>(kBlock, 0));
    // The neighbouring block keeps its picture, so the reset really was limited to block 5.
    EXPECT_EQ(block(board_.mirrors(), 6), block(frame, 6));

    ASSERT_EQ(command(board::CmdClearAndResetBlock, 0), UsbStatus::Ok);
    EXPECT_EQ(block(board_.mirrors(), 0), std::vector<uint8_t>(kBlock, 0));

    ASSERT_EQ(command(board::CmdFloatMirrors), UsbStatus::Ok);
    EXPECT_TRUE(board_.floating());
    // Resetting a single block is enough to end the floating state of the whole board.
    ASSERT_EQ(command(board::CmdResetBlock, 9), UsbStatus::Ok);
    EXPECT_FALSE(board_.floating());

    ASSERT_EQ(command(board::CmdClearAndResetBlock, 0xFF), UsbStatus::Ok);
    EXPECT_EQ(board_.mirrors(), std::vector<uint8_t>(board::kFrameBytes, 0));
    EXPECT_EQ(board_.frameMemory(), std::vector<uint8_t>(board::kFrameBytes, 0));
}

TEST_F(BoardTest, LoadAndResetBlockShowsTheBlockOnceItsDataArrived) {
    const auto data = pattern(kBlock, 5);
    ASSERT_EQ(command(board::CmdLoadAndResetBlock, 15), UsbStatus::Ok);
    // The load stays open after 100 bytes and the next write continues at byte 100. The reset that
    // belongs to the command waits until the block is full.
    ASSERT_EQ(bulk({data.begin(), data.begin() + 100}), UsbStatus::Ok);
    EXPECT_EQ(block(board_.mirrors(), 15), std::vector<uint8_t>(kBlock, 0));
    ASSERT_EQ(bulk({data.begin() + 100, data.end()}), UsbStatus::Ok);
    EXPECT_EQ(block(board_.mirrors(), 15), data);
}

TEST_F(BoardTest, BlockArgumentsOutsideTheFrameStall) {
    struct Case { uint8_t op, block; UsbStatus expected; };
    // 15 is the last block and 16 the first one outside. 0xFF means all blocks when resetting or
    // clearing with reset, but a load needs one real block and refuses it.
    const std::vector<Case> cases = {
        {board::CmdResetBlock, 15, UsbStatus::Ok},       {board::CmdResetBlock, 16, UsbStatus::Stall},
        {board::CmdClearBlock, 0xFE, UsbStatus::Stall},  {board::CmdClearAndResetBlock, 0xFF, UsbStatus::Ok},
        {board::CmdLoadBlock, 16, UsbStatus::Stall},     {board::CmdLoadBlock, 0xFF, UsbStatus::Stall},
        {board::CmdLoadAndResetBlock, 0xFF, UsbStatus::Stall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int(c.op) << " block 0x" << int(c.block));
        EXPECT_EQ(command(c.op, c.block), c.expected);
    }
}

TEST_F(BoardTest, DataWithoutAPendingLoadIsDroppedAndAnotherCommandEndsALoad) {
    // Ok says only that the bytes were accepted on the wire, not that they were stored anywhere.
    ASSERT_EQ(bulk(pattern(kBlock, 1)), UsbStatus::Ok);
    EXPECT_EQ(board_.frameMemory(), std::vector<uint8_t>(board::kFrameBytes, 0));

    ASSERT_EQ(command(board::CmdLoadBlock, 0), UsbStatus::Ok);
    // Even a command that merely reads ends the open load, so a host may not ask for the status
    // between a load command and its data.
    ASSERT_TRUE(query(board::CmdGetVendorStatus));
    ASSERT_EQ(bulk(pattern(kBlock, 1)), UsbStatus::Ok);
    EXPECT_EQ(board_.frameMemory(), std::vector<uint8_t>(board::kFrameBytes, 0));

    // An empty write (no buffer) leaves the load waiting for its data.
    const auto data = pattern(kBlock, 4);
    ASSERT_EQ(command(board::CmdLoadBlock, 5), UsbStatus::Ok);
    ASSERT_EQ(bulk({}), UsbStatus::Ok);
    ASSERT_EQ(bulk(data), UsbStatus::Ok);
    EXPECT_EQ(block(board_.frameMemory(), 5), data);

    // Bytes beyond the block are not written into the next one.
    ASSERT_EQ(command(board::CmdLoadBlock, 0), UsbStatus::Ok);
    ASSERT_EQ(bulk(std::vector<uint8_t>(kBlock + 10, 0xAB)), UsbStatus::Ok);
    EXPECT_EQ(board_.frameMemory()[kBlock - 1], 0xAB);
    // Block 1 has not been written in this test, so a value other than 0 could only have spilled
    // over from block 0.
    EXPECT_EQ(board_.frameMemory()[kBlock], 0);
}

TEST_F(BoardTest, RequestLogKeepsEveryRequestInOrderByteForByte) {
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    ASSERT_EQ(command(board::CmdLoadBlock, 3, 0), UsbStatus::Ok);
    ASSERT_EQ(bulk(data), UsbStatus::Ok);
    board_.setFirmwareRev(0x0102);
    ASSERT_TRUE(query(board::CmdGetFirmwareRev, 0, 0, 2));
    ASSERT_EQ(board_.clearHalt(0x86), UsbStatus::Ok);
    ASSERT_EQ(board_.abortEndpoint(0x02), UsbStatus::Ok);
    ASSERT_EQ(board_.resetDevice(), UsbStatus::Ok);
    // The board has no endpoint 0x81. The failed call is made on purpose, to see that it is logged
    // too.
    EXPECT_EQ(board_.clearHalt(0x81), UsbStatus::NotFound);

    const auto log = board_.requests();
    // Two commands, one bulk write and four endpoint or reset calls make 7. setFirmwareRev() is
    // the test's own access and leaves no entry.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].kind, Request::Kind::Control);
    EXPECT_EQ(log[0].setup.bmRequestType, 0x40);
    // Written as plain numbers, not as the board constants, so that an accidental change of a
    // constant is noticed here.
    EXPECT_EQ(log[0].setup.bRequest, 0xF3);
    EXPECT_EQ(log[0].setup.wValue, 0x0003);
    EXPECT_EQ(log[0].setup.wIndex, 3);
    EXPECT_EQ(log[1].kind, Request::Kind::BulkOut);
    EXPECT_EQ(log[1].endpoint, 0x02);
    EXPECT_EQ(log[1].data, data);
    EXPECT_EQ(log[2].data, (std::vector<uint8_t>{0x02, 0x01}));  // the answered bytes
    EXPECT_EQ(log[3].kind, Request::Kind::ClearHalt);
    EXPECT_EQ(log[3].endpoint, 0x86);
    EXPECT_EQ(log[4].kind, Request::Kind::Abort);
    EXPECT_EQ(log[5].kind, Request::Kind::Reset);
    EXPECT_EQ(log[6].status, UsbStatus::NotFound);
    EXPECT_EQ(board_.resets(), 1);

    EXPECT_EQ(log[0].describe(), "vendor out 0xF3 CmdLoadBlock value 0x0003 index 3 length 0 -> OK");
    EXPECT_EQ(log[1].describe(), "bulk out 0x02 4 bytes 01 02 03 04 -> OK");
    EXPECT_EQ(log[2].describe(), "vendor in 0x82 CmdGetFirmwareRev value 0x0000 index 2 length 2 reply 02 01 -> OK");

    board_.clearRequests();
    EXPECT_TRUE(board_.requests().empty());
}

TEST_F(BoardTest, RequestLogDropsTheOldestBeyondItsDataLimit) {
    const std::vector<uint8_t> chunk(board::kMaxWriteChunk, 0x5A);
    // 64 << 20 is 64 MiB, and the division gives the number of whole writes that fit in it. Ten
    // more push the log past its limit.
    const size_t writes = (size_t{64} << 20) / chunk.size() + 10;
    // No load is open, so the frame memory ignores these bytes. The log keeps them all the same,
    // and they count towards its limit.
    for (size_t i = 0; i < writes; ++i) ASSERT_EQ(bulk(chunk), UsbStatus::Ok);
    ASSERT_EQ(command(board::CmdFloatMirrors), UsbStatus::Ok);
    const auto log = board_.requests();
    EXPECT_GT(board_.droppedRequests(), 0u);
    // Nothing may vanish uncounted: what is kept and what was dropped add up to the writes plus
    // the final command.
    EXPECT_EQ(log.size() + board_.droppedRequests(), writes + 1);
    EXPECT_EQ(log.back().setup.bRequest, board::CmdFloatMirrors);
}

// ---- EEPROM ----

TEST_F(BoardTest, EepromSeekWriteAndReadAdvanceThePointer) {
    // The first argument is the high byte of the address, giving 0x0102. In wValue it travels as
    // the low byte, so the packet itself holds 0x0201.
    ASSERT_EQ(command(board::CmdEEPromSeek, 0x01, 0x02), UsbStatus::Ok);  // high byte, then low byte
    EXPECT_EQ(board_.eepromPointer(), 0x0102);
    for (uint8_t b : {0xC2, 0x47, 0x05}) ASSERT_EQ(command(board::CmdEEPromWriteByte, b, 1), UsbStatus::Ok);
    EXPECT_EQ(board_.eepromPointer(), 0x0105);

    ASSERT_EQ(command(board::CmdEEPromSeek, 0x01, 0x02), UsbStatus::Ok);
    // One read more than was written: the fourth returns 0xFF, the content of a byte nobody has
    // written, and moves the pointer on to 0x0106.
    for (uint8_t expected : {0xC2, 0x47, 0x05, 0xFF}) EXPECT_EQ(query(board::CmdEEPromReadByte, 0, 1)->at(0), expected);
    EXPECT_EQ(board_.eepromPointer(), 0x0106);
    EXPECT_EQ(board_.eeprom()[0x0103], 0x47);
}

TEST_F(BoardTest, EepromHoldsTheLargestFirmwareFileAndRefusesToRunPastItsEnd) {
    // 32,767 bytes fill the addresses 0 to 32,766 and leave exactly one byte free for the write
    // after the comparison.
    const auto image = pattern(32767, 11);
    ASSERT_EQ(command(board::CmdEEPromSeek, 0, 0), UsbStatus::Ok);
    for (uint8_t b : image) ASSERT_EQ(command(board::CmdEEPromWriteByte, b, 1), UsbStatus::Ok);
    const auto eeprom = board_.eeprom();
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + 32767), image);

    ASSERT_EQ(command(board::CmdEEPromWriteByte, 0x99, 1), UsbStatus::Ok);  // the last byte, 32,767
    EXPECT_EQ(command(board::CmdEEPromWriteByte, 0x99, 1), UsbStatus::Stall);
    // The pointer rests one past the last address. The refused write does not move it further or
    // wrap it round to 0, and a read from there is refused as well.
    EXPECT_EQ(board_.eepromPointer(), 32768);
    EXPECT_FALSE(query(board::CmdEEPromReadByte, 0, 1));
    // 0x8000 is 32,768, the first address outside. 0x7FFF on the next line is the last one that
    // can be reached.
    EXPECT_EQ(command(board::CmdEEPromSeek, 0x80, 0x00), UsbStatus::Stall);
    EXPECT_EQ(command(board::CmdEEPromSeek, 0x7F, 0xFF), UsbStatus::Ok);
}

TEST_F(BoardTest, EepromFaultsHitTheGivenByteOnly) {
    // The number is the byte's address. After the seek to 0, the writes to 0 and 1 pass and the
    // third is refused.
    board_.failEepromWriteAt(2);
    ASSERT_EQ(command(board::CmdEEPromSeek, 0, 0), UsbStatus::Ok);
    EXPECT_EQ(command(board::CmdEEPromWriteByte, 0x10, 1), UsbStatus::Ok);
    EXPECT_EQ(command(board::CmdEEPromWriteByte, 0x11, 1), UsbStatus::Ok);
    EXPECT_EQ(command(board::CmdEEPromWriteByte, 0x12, 1), UsbStatus::Stall);
    EXPECT_EQ(board_.eepromPointer(), 2);
    EXPECT_EQ(board_.eeprom()[2], 0xFF);  // nothing written, nothing undone
    // -1 turns the fault off. The pointer still stands at 2, so the retry goes to the byte that
    // failed, without a new seek.
    board_.failEepromWriteAt(-1);
    EXPECT_EQ(command(board::CmdEEPromWriteByte, 0x12, 1), UsbStatus::Ok);

    board_.failEepromReadAt(1);
    ASSERT_EQ(command(board::CmdEEPromSeek, 0, 0), UsbStatus::Ok);
    EXPECT_TRUE(query(board::CmdEEPromReadByte, 0, 1));
    EXPECT_FALSE(query(board::CmdEEPromReadByte, 0, 1));
    // The refused read leaves the pointer on the failing byte, as the refused write did.
    EXPECT_EQ(board_.eepromPointer(), 1);
}

TEST_F(BoardTest, DownloadChangesTheFirmwareRevisionOnlyAtPowerCycle) {
    board_.setFirmwareRev(0x0102);
    std::vector<uint8_t> image = pattern(100, 2);
    image[0] = 0xC2;
    // Bytes 5 and 6 of the image hold the revision, low byte first: 0x03 and 0x81 make 0x8103.
    // They replace the pattern's own values there.
    image[5] = 0x03;  // minor
    image[6] = 0x81;  // major 1, unreleased
    ASSERT_EQ(command(board::CmdEEPromSeek, 0, 0), UsbStatus::Ok);
    for (uint8_t b : image) ASSERT_EQ(command(board::CmdEEPromWriteByte, b, 1), UsbStatus::Ok);
    // The new image is complete in the EEPROM, but the board goes on answering with the revision
    // it was running.
    EXPECT_EQ(query(board::CmdGetFirmwareRev, 0, 0, 2), (std::vector<uint8_t>{0x02, 0x01}));

    // Puts something into the frame memory, so that finding it empty after the power cycle proves
    // something.
    ASSERT_EQ(command(board::CmdLoadBlock, 0), UsbStatus::Ok);
    ASSERT_EQ(bulk(pattern(kBlock, 1)), UsbStatus::Ok);
    board_.powerCycle();
    EXPECT_EQ(board_.firmwareRev(), 0x8103);
    EXPECT_EQ(query(board::CmdGetFirmwareRev, 0, 0, 2), (std::vector<uint8_t>{0x03, 0x81}));
    EXPECT_EQ(board_.frameMemory(), std::vector<uint8_t>(board::kFrameBytes, 0));
    // The pointer stood at 100 after the download. It starts again at 0, while the EEPROM's
    // content survives.
    EXPECT_EQ(board_.eepromPointer(), 0);
    EXPECT_EQ(board_.eeprom()[6], 0x81);
}

TEST_F(BoardTest, PowerCycleWithAnErasedEepromKeepsTheRevision) {
    board_.setFirmwareRev(0x0205);
    // The EEPROM was never written in this test. Taking the revision from its erased bytes would
    // give 0xFFFF, so the board has to recognise that there is no image.
    board_.powerCycle();
    EXPECT_EQ(board_.firmwareRev(), 0x0205);
}

// ---- faults ----

TEST_F(BoardTest, CommandFaultsHitTheNextMatchingRequests) {
    // The count goes down only for the named command. The clear in between passes and uses up none
    // of the two faults.
    board_.failCommand(board::CmdResetBlock, 2);
    EXPECT_EQ(command(board::CmdClearBlock, 0), UsbStatus::Ok);
    EXPECT_EQ(command(board::CmdResetBlock, 0), UsbStatus::Stall);
    EXPECT_EQ(command(board::CmdResetBlock, 0), UsbStatus::Stall);
    EXPECT_EQ(command(board::CmdResetBlock, 0), UsbStatus::Ok);

    // -1 matches whatever command comes next, and the last argument replaces the usual Stall with
    // another status.
    board_.failCommand(-1, 1, UsbStatus::Timeout);
    EXPECT_FALSE(query(board::CmdGetVendorStatus));
    EXPECT_TRUE(query(board::CmdGetVendorStatus));
    // Four commands came before it, so the one that timed out is entry 4.
    EXPECT_EQ(board_.requests()[4].status, UsbStatus::Timeout);
}

TEST_F(BoardTest, DataWriteFaultsHitTheCountedWritesAndLoseNothingElse) {
    const auto frame = pattern(board::kFrameBytes, 8);
    const std::vector<uint8_t> first(frame.begin(), frame.begin() + board::kMaxWriteChunk),
        second(frame.begin() + board::kMaxWriteChunk, frame.end());
    // Writes are counted from 0: the first half passes and the second is refused.
    board_.failDataWrite(1);
    ASSERT_EQ(command(board::CmdLoadFrame), UsbStatus::Ok);
    EXPECT_EQ(bulk(first), UsbStatus::Ok);
    // Starts at 77, so the 0 expected below must have been set by the failing call.
    size_t n = 77;
    EXPECT_EQ(board_.bulkOut(0x02, second.data(), second.size(), &n), UsbStatus::Stall);
    EXPECT_EQ(n, 0u);
    const auto memory = board_.frameMemory();
    // The second half of the memory is still zero, so no part of the refused write was stored.
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + board::kMaxWriteChunk, memory.end()),
              std::vector<uint8_t>(board::kMaxWriteChunk, 0));
    EXPECT_EQ(bulk(second), UsbStatus::Ok);  // the load still waits for its second half
    EXPECT_EQ(board_.frameMemory(), frame);
}

TEST_F(BoardTest, StalledEndpointFailsUntilHaltIsCleared) {
    board_.stallEndpoint(0x02);
    EXPECT_EQ(bulk({1}), UsbStatus::Stall);
    // Tried twice because a halt lasts: failing once does not use it up as a counted fault would
    // be.
    EXPECT_EQ(bulk({1}), UsbStatus::Stall);
    EXPECT_TRUE(board_.endpointHalted(0x02));
    EXPECT_EQ(board_.clearHalt(0x02), UsbStatus::Ok);
    EXPECT_EQ(bulk({1}), UsbStatus::Ok);

    board_.stallEndpoint(0x02);
    EXPECT_EQ(board_.resetDevice(), UsbStatus::Ok);  // a USB reset clears halts as well
    EXPECT_EQ(bulk({1}), UsbStatus::Ok);

    // The standard request that clears a halt works the same.
    board_.stallEndpoint(0x02);
    // In this standard request wIndex carries the endpoint address, not a length as in the vendor
    // commands.
    SetupPacket clear{board::kStandardOutEndpoint, board::kClearFeature, board::kEndpointHalt, 0x02, 0};
    EXPECT_EQ(board_.control(clear, nullptr, nullptr), UsbStatus::Ok);
    EXPECT_FALSE(board_.endpointHalted(0x02));

    // Endpoint 0 carries the control transfers, so halting it makes every command stall. The test
    // ends this halt directly with the second argument.
    board_.stallEndpoint(0);
    EXPECT_EQ(command(board::CmdFloatMirrors), UsbStatus::Stall);
    board_.stallEndpoint(0, false);
    EXPECT_EQ(command(board::CmdFloatMirrors), UsbStatus::Ok);

    // An endpoint that cannot take data is answered with NotFound, which keeps it apart from the
    // Stall of a halted one.
    EXPECT_EQ(bulk({1}, 0x86), UsbStatus::NotFound);  // not an OUT endpoint
}

TEST_F(BoardTest, DriverVersionIsUnsetUntilATestGivesOne) {
    EXPECT_FALSE(board_.driverVersion());
    board_.setDriverVersion({2, 5, 1});
    ASSERT_TRUE(board_.driverVersion());
    EXPECT_EQ(board_.driverVersion()->major, 2);
    EXPECT_EQ(board_.driverVersion()->minor, 5);
    EXPECT_EQ(board_.driverVersion()->unreleased, 1);
}

TEST_F(BoardTest, RequestsFromManyThreadsAreAllKept) {
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this] {
            // The remainder keeps the block number between 0 and 15, so the resets are valid ones.
            for (int i = 0; i < kEach; ++i) {
                command(board::CmdResetBlock, uint8_t(i % 16));
                bulk({uint8_t(i)});
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads with 500 rounds of two requests each make 4,000. Entries lost in a race would
    // lower the count; their order is left open.
    EXPECT_EQ(board_.requests().size(), size_t(kThreads * kEach * 2));
}

// ---- trace file ----

TEST(BoardTrace, AppendsOneReadableLinePerRequest) {
    char name[] = "/tmp/simboard-trace-XXXXXX";
    // mkstemp() replaces the X letters in the array and creates the file, so the name is unique.
    // Only the name is needed, so the descriptor is closed at once.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The unnamed stream is closed at the end of this statement, so the line is on disk before
        // the board opens the file. Finding it again below shows that the board appends.
        std::ofstream(name) << "earlier line\n";
        BoardConfig config;
        config.tracePath = name;
        SimBoard board(config);
        // The name starts each line of the trace, so it has to be set before the first request.
        board.setTraceName("sim-7");
        SetupPacket reset{board::kVendorOut, board::CmdResetBlock, 0x00FF, 3, 0};
        ASSERT_EQ(board.control(reset, nullptr, nullptr), UsbStatus::Ok);
        const std::vector<uint8_t> data(10, 0);
        // The count pointer may be null when the caller does not want the number of bytes.
        ASSERT_EQ(board.bulkOut(0x02, data.data(), data.size(), nullptr), UsbStatus::Ok);
        ASSERT_EQ(board.resetDevice(), UsbStatus::Ok);
        // Flushed per line: the file is complete while the board lives.
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        const std::vector<std::string> expected = {
            "earlier line",
            "sim-7 vendor out 0xF5 CmdResetBlock value 0x00FF index 3 length 0 -> OK",
            "sim-7 bulk out 0x02 10 bytes 00 00 00 00 00 00 00 00 00 00 -> OK",
            "sim-7 reset -> OK",
        };
        EXPECT_EQ(lines, expected);
    }
    // The inner block has ended, so the board and the reading stream are gone before the file is
    // removed.
    std::remove(name);
}

}  // namespace
