// The device control on boards behind real libusb (emulated under umockdev, answered by the same
// simulated board model): the control cannot tell them from the simulated transport.
#include <algorithm>

#include "diagnostics/diagnostics.h"
#include "../control_fixture.h"
#include "umockdev_fixture.h"
#include "usbhost/libusb_transport.h"

namespace jbxtest {
namespace {

using simboard::Request;

// Runs the boards of ControlTest through the real libusb transport. SetUp swaps the transport
// under the control, and the tests compare what the control returns with what the simulated board
// recorded.
class ControlOverLibusb : public ControlTest {
protected:
    // The mirror is in place before the transport is made. A null transport ends SetUp here; gtest
    // then skips the test body but still runs TearDown.
    void SetUp() override {
        ControlTest::SetUp();
        usbtest::EmulatedBus::instance().mirrorSimBus();
        auto transport = usbhost::libusbTransport();
        ASSERT_NE(transport, nullptr);
        usbfn::setTransport(transport);
    }
    // Undoes SetUp in reverse: the control goes while the emulated bus still has its devices, the
    // base fixture last.
    void TearDown() override {
        control_.reset();
        usbtest::EmulatedBus::instance().clear();
        ControlTest::TearDown();
    }

    std::vector<uint8_t> fillFrame() {
        auto* array = SafeArrayCreateVector(VT_UI1, 0, 98305);
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        auto* bytes = static_cast<uint8_t*>(data);
        // The shift tells blocks apart: i * 13 alone repeats every 256 bytes, so data from a wrong
        // offset could pass. With it, byte 0 is 0, byte 512 is 1 and byte 12288 is 24.
        for (int i = 0; i < 98305; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        std::vector<uint8_t> frame(bytes, bytes + 98304);
        SafeArrayUnaccessData(array);
        Variant holder = Variant::array(array);
        EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&holder)}), 1);
        return frame;
    }

    static std::vector<std::vector<uint8_t>> bulk(const simboard::SimBoard& board) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : board.requests())
            if (r.kind == Request::Kind::BulkOut) out.push_back(r.data);
        return out;
    }
};

TEST_F(ControlOverLibusb, CommandsAndFramesArriveByteForByte) {
    auto board = plugBoard();
    ASSERT_EQ(i2("GetDevice"), 1);
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_TRUE);
    auto frame = fillFrame();
    // Drops what the calls above caused, so that the counts below cover just LoadBlock and
    // LoadFrame.
    board->clearRequests();

    ASSERT_EQ(i2("LoadBlock", {Variant::i2(3)}), 1);
    ASSERT_EQ(i2("LoadFrame"), 1);
    auto writes = bulk(*board);
    ASSERT_EQ(writes.size(), 3u);
    // Blocks count from 1 and hold 6144 bytes: block 3 starts at (3 - 1) * 6144 = 12288.
    EXPECT_EQ(writes[0], std::vector<uint8_t>(frame.begin() + 12288, frame.begin() + 18432));
    EXPECT_EQ(writes[1].size(), 49152u);
    EXPECT_EQ(writes[2].size(), 49152u);
    EXPECT_EQ(board->frameMemory(), frame);
    std::vector<int> opcodes;
    for (const auto& r : board->requests())
        if (r.kind == Request::Kind::Control) opcodes.push_back(r.setup.bRequest);
    EXPECT_EQ(opcodes, (std::vector<int>{0xF3, 0xE4}));

    board->setFirmwareRev(0x8102);
    board->setStatus(0x21, 0x5A);
    // The revision comes back as a signed 16-bit value: 0x8102 is 33026, and 33026 - 65536 =
    // -32510.
    EXPECT_EQ(i2("GetFirmwareRev"), -32510);
    EXPECT_EQ(i2("GetVendorStatus"), 0x5A);
    EXPECT_EQ(i2("GetUSBStatus", {Variant::i2(1), Variant::i2(0)}), 0x21);
    Variant device, config, ep6;
    ASSERT_EQ(i2("GetDeviceDescriptor", {Variant::byRef(&device)}), 1);
    ASSERT_EQ(i2("GetConfigDescriptor", {Variant::byRef(&config)}), 1);
    ASSERT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep6), Variant::i2(6)}), 1);
    Variant e;
    // The indexes count descriptor fields, not bytes: idProduct is field 8 though it sits at byte
    // 10. In 0x86 the top bit marks an IN endpoint and the low bits give number 6.
    int32_t idProduct = 8, address = 2;
    SafeArrayGetElement(device.parray(), &idProduct, &e);
    EXPECT_EQ(e.iVal(), 0x3311);
    SafeArrayGetElement(ep6.parray(), &address, &e);
    EXPECT_EQ(e.bVal(), 0x86);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ControlOverLibusb, ResetPipeIsAClearHalt) {
    auto board = plugBoard();
    ASSERT_EQ(i2("GetDevice"), 1);
    board->stallEndpoint(0x02);
    EXPECT_EQ(i2("LoadBlock", {Variant::i2(1)}), 0);
    ASSERT_EQ(messages().size(), 1u);
    // A search from position 0 can match just at the start, so the text after this prefix is left
    // open.
    EXPECT_EQ(messages()[0].rfind("Error while writing Data to device.\nError Msg: ", 0), 0u);
    EXPECT_EQ(i2("ResetPipe", {Variant::i2(2)}), 1);
    auto ioctls = usbtest::EmulatedBus::instance().ioctls(
        usbtest::EmulatedBus::instance().mirroredLocation("sim-1"));
    EXPECT_NE(std::find(ioctls.begin(), ioctls.end(), "CLEAR_HALT 2"), ioctls.end());
    EXPECT_EQ(i2("LoadBlock", {Variant::i2(1)}), 1);
}

TEST_F(ControlOverLibusb, BoardsKeepTheirNumbers) {
    auto first = plugBoard();
    auto second = plugBoard();
    // The second round selects board 2 again after it was used. Clearing before GetDeviceMulti
    // means that a request reaching the first board during selection fails the test too.
    for (int round = 0; round < 2; ++round) {
        first->clearRequests();
        second->clearRequests();
        ASSERT_EQ(i2("GetDeviceMulti", {Variant::i2(2)}), 1);
        ASSERT_EQ(i2("FloatMirrors"), 1);
        EXPECT_TRUE(first->requests().empty());
        EXPECT_FALSE(second->requests().empty());
    }
    EXPECT_EQ(i2("GetDeviceMulti", {Variant::i2(3)}), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open communications with the device"});
}

TEST_F(ControlOverLibusb, ABoardRemovedWhileOpen) {
    plugBoard();
    ASSERT_EQ(i2("GetDevice"), 1);
    bus().unplug("sim-1");
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_FALSE);
    EXPECT_EQ(i2("LoadBlock", {Variant::i2(1)}), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"The device is not attached"});
}

TEST_F(ControlOverLibusb, ABoardWithoutAccessCannotBeOpened) {
    plugBoard();
    auto& emulated = usbtest::EmulatedBus::instance();
    emulated.denyAccess(emulated.mirroredLocation("sim-1"));
    diagnostics::Capture capture;
    {
        // Root passes file permission checks, so the denied device could still be opened; the
        // scope limits the reduced rights to this one call.
        usbtest::WithoutRootFileAccess asAUser;
        EXPECT_EQ(i2("GetDevice"), 0);
    }
    std::string said = capture.text();
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open communications with the device"});
    EXPECT_NE(said.find("udev"), std::string::npos) << said;
}

}  // namespace
}  // namespace jbxtest
