// The board link and the board commands against the simulated board: what arrives, in order, byte for
// byte, and what the control shows when a step fails.
#include <algorithm>
#include <numeric>

#include "../support/heap.h"
#include "control_fixture.h"
#include "usbfn/protocol.h"
#include "usbfn/usbfn.h"

namespace jbxtest {
namespace {

using simboard::Request;

// A command packet as it reached the board: opcode, argument 1, argument 2, packet length.
struct Packet {
    // An argument is one byte on the wire, so expected values stay within 0 to 0xFF: a member
    // called with 0x1A3 is expected to send 0xA3.
    int opcode, arg1, arg2, length;
    bool read;
    friend bool operator==(const Packet&, const Packet&) = default;
};

// Test failures print packets through this operator. The hex setting sticks to the stream, so it
// goes back to decimal before the length.
std::ostream& operator<<(std::ostream& os, const Packet& p) {
    return os << std::hex << "{0x" << p.opcode << ", 0x" << p.arg1 << ", 0x" << p.arg2 << std::dec << ", len "
              << p.length << (p.read ? ", read}" : ", write}");
}

// Reduces the board's record to its vendor commands, in order of arrival. Standard requests, such
// as those for descriptors, are dropped, so comparing with a one-element vector also proves that
// no second command was sent.
std::vector<Packet> packets(const simboard::SimBoard& board) {
    std::vector<Packet> out;
    for (const auto& r : board.requests()) {
        if (r.kind != Request::Kind::Control) continue;
        if ((r.setup.bmRequestType & 0x60) != 0x40) continue;  // vendor requests only
        // wValue carries both arguments with the first in the low byte, so 0x0600 gives 0 and 6.
        // wIndex holds the packet length, and the top bit of bmRequestType is set for a read.
        out.push_back({r.setup.bRequest, r.setup.wValue & 0xFF, r.setup.wValue >> 8, r.setup.wIndex,
                       (r.setup.bmRequestType & 0x80) != 0});
    }
    return out;
}

// Returns the payloads in the order of the writes. A write that the board fails is recorded as
// well, so the size counts attempts and not successes.
std::vector<std::vector<uint8_t>> bulkWrites(const simboard::SimBoard& board) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : board.requests())
        if (r.kind == Request::Kind::BulkOut) out.push_back(r.data);
    return out;
}

// W and R build the expected packet for a write and a read. Commands with a packet length of 2,
// such as 0x82 or 0xE0, have to pass it explicitly.
Packet W(int op, int a1, int a2 = 0, int len = 3) { return {op, a1, a2, len, false}; }
Packet R(int op, int a1, int a2 = 0, int len = 3) { return {op, a1, a2, len, true}; }

class BoardTest : public ControlTest {
protected:
    // The order matters: the board has to be plugged before GetDevice can find it, and opening it
    // leaves traffic of its own, so both records are cleared last. Each test then sees only what
    // it caused itself.
    void SetUp() override {
        ControlTest::SetUp();
        board_ = plugBoard();
        ASSERT_EQ(i2("GetDevice"), 1);
        board_->clearRequests();
        recorder_->clear();
    }

    // Fills the control's frame with a counting pattern through LoadFrameBuffer.
    std::vector<uint8_t> loadPattern() {
        std::vector<uint8_t> frame(board::kFrameBytes);
        // Multiplying by 7 alone repeats every 256 bytes, and a block of 6144 bytes is 24 such
        // runs, so all blocks would look alike. Adding i / 251 tells them apart: byte 0 is 0,
        // while byte 6144, the start of block 2, is 24.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 251);
        SafeArray* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(frame.size()));
        void* data = nullptr;
        SafeArrayAccessData(array, &data);
        std::copy(frame.begin(), frame.end(), static_cast<uint8_t*>(data));
        // Gives back the lock that SafeArrayAccessData took, so the control receives an unlocked
        // array.
        SafeArrayUnaccessData(array);
        Variant holder = Variant::array(array);
        // This has to be an EXPECT, because the ASSERT macros work only in functions returning
        // void. The returned vector is the test's own copy, for comparison with what reaches the
        // board.
        EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&holder)}), 1);
        return frame;
    }

    // Shared ownership lets a test go on asking the board after clearing the bus.
    std::shared_ptr<simboard::SimBoard> board_;
};

TEST_F(BoardTest, BlockCommandsSendTheBlockNumberMinusOne) {
    struct Case {
        const char* member;
        int block;
        Packet sent;
    };
    // Blocks 1 to 256 become 0x00 to 0xFF. Block 0 is not refused here: 0 - 1 keeps only its low
    // byte, 0xFF, and so sends the same packet as 256.
    const Case cases[] = {
        {"Reset", 256, W(0xF5, 0xFF)}, {"Reset", 1, W(0xF5, 0x00)},         {"Reset", 16, W(0xF5, 0x0F)},
        {"Clear", 256, W(0xF6, 0xFF)}, {"ClearAndReset", 2, W(0xF7, 0x01)}, {"Clear", 0, W(0xF6, 0xFF)},
    };
    for (const auto& c : cases) {
        board_->clearRequests();
        EXPECT_EQ(i2(c.member, {Variant::i2(static_cast<int16_t>(c.block))}), 1) << c.member << c.block;
        EXPECT_EQ(packets(*board_), std::vector<Packet>{c.sent}) << c.member << c.block;
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(BoardTest, LoadBlockSendsItsCommandThenThatBlockOfTheFrame) {
    auto frame = loadPattern();
    board_->clearRequests();
    EXPECT_EQ(i2("LoadBlock", {Variant::i2(3)}), 1);
    EXPECT_EQ(packets(*board_), std::vector<Packet>{W(0xF3, 0x02)});
    auto writes = bulkWrites(*board_);
    ASSERT_EQ(writes.size(), 1u);
    // A block is 6144 bytes, so block 3 starts at (3 - 1) * 6144 = 12288 and ends before 18432.
    EXPECT_EQ(writes[0], std::vector<uint8_t>(frame.begin() + 12288, frame.begin() + 12288 + 6144));
    // The write itself carries no address, so this checks that the board put the data where the
    // preceding command said.
    auto memory = board_->frameMemory();
    EXPECT_TRUE(std::equal(memory.begin() + 12288, memory.begin() + 18432, frame.begin() + 12288));

    board_->clearRequests();
    // Block 16 is the last one, as 16 * 6144 = 98304 is the whole frame, so its data must end
    // exactly where the frame ends.
    EXPECT_EQ(i2("LoadAndReset", {Variant::i2(16)}), 1);
    EXPECT_EQ(packets(*board_), std::vector<Packet>{W(0xF4, 0x0F)});
    ASSERT_EQ(bulkWrites(*board_).size(), 1u);
    EXPECT_EQ(bulkWrites(*board_)[0], std::vector<uint8_t>(frame.end() - 6144, frame.end()));
}

TEST_F(BoardTest, AFailedBlockCommandWritesNoData) {
    board_->failCommand(0xF3);
    EXPECT_EQ(i2("LoadBlock", {Variant::i2(3)}), 0);
    EXPECT_TRUE(bulkWrites(*board_).empty());
    ASSERT_EQ(messages().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The system's text for the error follows the prefix.
    EXPECT_EQ(messages()[0].rfind("Error while writing command to device.\nError Msg: ", 0), 0u) << messages()[0];
}

TEST_F(BoardTest, BlockNumbersOutsideTheFrameAreRefusedBeforeAnythingIsSent) {
    // 0 and 17 lie just outside the valid 1 to 16. 256 is refused here although Reset and Clear
    // take it, because these two members need frame data for the block.
    for (int block : {0, 17, -1, 256}) {
        recorder_->clear();
        EXPECT_EQ(i2("LoadBlock", {Variant::i2(static_cast<int16_t>(block))}), 0) << block;
        EXPECT_EQ(i2("LoadAndReset", {Variant::i2(static_cast<int16_t>(block))}), 0) << block;
        // One message for each of the two calls. The recorder is cleared in every round, so the
        // count does not build up.
        EXPECT_EQ(messages().size(), 2u);
    }
    EXPECT_TRUE(board_->requests().empty());
}

TEST_F(BoardTest, LoadFrameSendsTheWholeFrameInTwoWrites) {
    auto frame = loadPattern();
    board_->clearRequests();
    EXPECT_EQ(i2("LoadFrame"), 1);
    EXPECT_EQ(packets(*board_), std::vector<Packet>{W(0xE4, 0)});
    auto writes = bulkWrites(*board_);
    // Each write is half of the 98,304 bytes. The memory comparison below also fixes their order,
    // since swapped halves would not add up to the frame.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].size(), 49152u);
    EXPECT_EQ(writes[1].size(), 49152u);
    EXPECT_EQ(board_->frameMemory(), frame);

    board_->clearRequests();
    EXPECT_EQ(i2("LoadResetFrame"), 1);
    EXPECT_EQ(packets(*board_), std::vector<Packet>{W(0xE5, 0)});
    EXPECT_EQ(bulkWrites(*board_).size(), 2u);
}

TEST_F(BoardTest, AHostLoadingFramesForHoursStaysTheSameSize) {
    // With the whole record kept, the payloads of 100,000 frames would themselves look like
    // growth.
    wholeRecord_.reset();  // as the program runs: nobody compares every request
    const std::vector<uint8_t> frame = loadPattern();
    auto loadFrames = [&](int count) {
        for (int i = 0; i < count; ++i)
            if (i2("LoadFrame") != 1) return false;
        return true;
    };
    // The first 100 frames let buffers that grow once reach their final size, so that they count
    // as part of the starting value.
    ASSERT_TRUE(loadFrames(100));
    const size_t before = jbxtest::heapInUse();
    ASSERT_TRUE(loadFrames(99900));
    const size_t after = jbxtest::heapInUse();
    // 4 MiB over 99,900 frames is about 42 bytes a frame, so even a small leak in each call goes
    // over the limit.
    EXPECT_LT(after, before + (size_t{4} << 20)) << "grew from " << before << " to " << after << " bytes";
    EXPECT_LE(board_->requests().size(), 64u);  // the last requests only
    EXPECT_EQ(board_->frameMemory(), frame);
}

TEST_F(BoardTest, AFailingFirstChunkIsReportedOnceAndStopsTheFrame) {
    // The argument says how many data writes succeed first: 0 fails the first chunk, and 1 further
    // down fails the second.
    board_->failDataWrite(0);
    EXPECT_EQ(i2("LoadFrame"), 0);
    size_t attempts = 0;
    for (const auto& r : board_->requests())
        if (r.kind == Request::Kind::BulkOut) ++attempts;
    // A single attempt means that the second chunk was not tried after the first had failed.
    EXPECT_EQ(attempts, 1u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("Error while writing Data to device.\nError Msg: ", 0), 0u) << messages()[0];
    // Something has to follow the fixed prefix, so an empty system text would fail here.
    EXPECT_GT(messages()[0].size(), std::string("Error while writing Data to device.\nError Msg: ").size());

    // When the second chunk fails, the first has gone out and the failure is still reported once.
    board_->clearRequests();
    recorder_->clear();
    board_->failDataWrite(1);
    EXPECT_EQ(i2("LoadFrame"), 0);
    EXPECT_EQ(bulkWrites(*board_).size(), 2u);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error while writing Data to device.\nError Msg: " +
                                                   usbfn::FormatMessage(usbfn::ERROR_GEN_FAILURE)});
}

TEST_F(BoardTest, SimplePacketsOfTheCommandTable) {
    struct Case {
        const char* member;
        std::vector<Variant> args;
        int result;
        Packet sent;
    };
    board_->setStatus(0x21, 0x5A);
    board_->setEndpointStatus(6, 0x01);
    // The rows share one board and depend on their order. GetHardwareRev reads 3 before the next
    // rows write 4 and 5, and GetEEPromAddress reads back the 0xA3 that SetEEPromAddress stored.
    // That member returns its whole argument, 0x1A3, although only the low byte is sent. The two
    // status values come from the setup lines above.
    const std::vector<Case> cases = {
        {"FloatMirrors", {}, 1, W(0xF2, 0)},
        {"SetEEPromAddress", {Variant::i2(0x1A3)}, 0x1A3, W(0xEB, 0xA3)},
        {"LoadTestPattern", {Variant::i2(2)}, 1, W(0xED, 2)},
        {"GetUSBStatus", {Variant::i2(1), Variant::i2(9)}, 0x21, R(0xEE, 0)},
        {"GetUSBStatus", {Variant::i2(2), Variant::i2(0x106)}, 0x01, R(0xEF, 0, 0x06)},
        {"GetVendorStatus", {}, 0x5A, R(0xFA, 0)},
        {"GetSpeedMode", {}, 1, R(0x86, 0, 0, 2)},
        {"GetHardwareRev", {}, 3, R(0xE0, 0, 0, 2)},
        {"SetHardwareRev", {Variant::i2(0x104), Variant::bstr("wavel")}, 1, W(0xE1, 0x04, 0, 2)},
        {"SetHardwareRev", {Variant::i2(5), Variant::bstr("WaVeL")}, 1, W(0xE1, 0x05, 0, 2)},
        {"GetEEPromAddress", {}, 0xA3, R(0xEC, 0, 0, 2)},
    };
    for (const auto& c : cases) {
        board_->clearRequests();
        EXPECT_EQ(i2(c.member, c.args), c.result) << c.member;
        EXPECT_EQ(packets(*board_), std::vector<Packet>{c.sent}) << c.member;
    }
    EXPECT_EQ(board_->eepromAddress(), 0xA3);
    EXPECT_EQ(board_->hardwareRev(), 5);
    EXPECT_TRUE(messages().empty());
}

TEST_F(BoardTest, SilentRefusalsSendNothing) {
    Variant v;
    // Status kinds 1 and 2 are served, 3 is not. The password may differ in case but not in
    // length, so a shorter one and one with a trailing space both fail. Endpoint 4 is neither 2
    // nor 6. None of these shows a message, so the returned 0 is the only sign.
    EXPECT_EQ(i2("GetUSBStatus", {Variant::i2(3), Variant::i2(0)}), 0);
    EXPECT_EQ(i2("SetHardwareRev", {Variant::i2(1), Variant::bstr("wave")}), 0);
    EXPECT_EQ(i2("SetHardwareRev", {Variant::i2(1), Variant::bstr("wavel ")}), 0);
    EXPECT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&v), Variant::i2(4)}), 0);
    EXPECT_TRUE(board_->requests().empty());
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(v.isEmpty());
}

TEST_F(BoardTest, PasswordIsASetting) {
    // The variable is set after SetUp has created the control and opened the board, and it still
    // takes effect, so the password is not fixed at creation. The default no longer works while it
    // is set.
    ScopedEnv password("JBX_HW_REV_PASSWORD", "Other");
    EXPECT_EQ(i2("SetHardwareRev", {Variant::i2(1), Variant::bstr("wavel")}), 0);
    EXPECT_EQ(i2("SetHardwareRev", {Variant::i2(1), Variant::bstr("oTHER")}), 1);
}

TEST_F(BoardTest, FirmwareRevisionWordAndItsSignedText) {
    struct Case {
        uint16_t word;
        int16_t result;
        const char* text;
    };
    // The word is reinterpreted as signed: 0x8102 is 33026, and 33026 - 65536 = -32510. The text
    // form is made from the signed value too.
    for (const Case& c : {Case{0x8102, -32510, "-32510"}, Case{0x0102, 258, "258"}, Case{0, 0, "0"}}) {
        board_->setFirmwareRev(c.word);
        board_->clearRequests();
        EXPECT_EQ(i2("GetFirmwareRev"), c.result);
        // Checked before GetRevision is called, because that member reads from the board as well
        // and would add a second packet.
        EXPECT_EQ(packets(*board_), std::vector<Packet>{R(0x82, 0, 0, 2)});
        EXPECT_EQ(call("GetRevision").bstrVal().utf8(), c.text);
    }
}

TEST_F(BoardTest, ReadFailuresGiveTheirFailureValues) {
    // An opcode of -1 matches every command, and the 3 covers the three reads that follow,
    // GetRevision's included.
    board_->failCommand(-1, 3);
    EXPECT_EQ(i2("GetSpeedMode"), -1);
    EXPECT_EQ(i2("GetFirmwareRev"), 0);
    EXPECT_EQ(call("GetRevision").bstrVal().utf8(), "0");
    ASSERT_EQ(messages().size(), 3u);
    for (const auto& m : messages()) EXPECT_EQ(m.rfind("Error while reading from device.\nError Msg: ", 0), 0u) << m;
}

// A failed exchange: every packet member gives its failure value after one message that carries the
// system's text for the error, and no frame data follows a failed load command.
TEST_F(BoardTest, EveryPacketMemberReportsAFailedExchange) {
    const std::string writing = "Error while writing command to device.\nError Msg: " +
                                usbfn::FormatMessage(usbfn::ERROR_GEN_FAILURE);
    const std::string reading = "Error while reading from device.\nError Msg: " +
                                usbfn::FormatMessage(usbfn::ERROR_GEN_FAILURE);
    struct Case {
        const char* member;
        std::vector<Variant> args;
        int result;
        // A reference to one of the two strings above, so the table must not outlive them.
        const std::string& message;
    };
    const std::vector<Case> cases = {
        {"LoadBlock", {Variant::i2(1)}, 0, writing},
        {"LoadAndReset", {Variant::i2(2)}, 0, writing},
        {"Reset", {Variant::i2(1)}, 0, writing},
        {"Clear", {Variant::i2(256)}, 0, writing},
        {"ClearAndReset", {Variant::i2(1)}, 0, writing},
        {"FloatMirrors", {}, 0, writing},
        {"LoadFrame", {}, 0, writing},
        {"LoadResetFrame", {}, 0, writing},
        {"SetEEPromAddress", {Variant::i2(5)}, 0, writing},
        {"LoadTestPattern", {Variant::i2(1)}, 0, writing},
        {"SetHardwareRev", {Variant::i2(4), Variant::bstr("wavel")}, 0, writing},
        {"GetUSBStatus", {Variant::i2(1), Variant::i2(0)}, 0, reading},
        {"GetUSBStatus", {Variant::i2(2), Variant::i2(6)}, 0, reading},
        {"GetVendorStatus", {}, 0, reading},
        {"GetFirmwareRev", {}, 0, reading},
        {"GetSpeedMode", {}, -1, reading},
        {"GetEEPromAddress", {}, 0, reading},
        {"GetHardwareRev", {}, 0, reading},
    };
    for (const auto& c : cases) {
        board_->clearRequests();
        recorder_->clear();
        // Set again for every row, because a failure is used up by the exchange it hits.
        board_->failCommand(-1);
        EXPECT_EQ(i2(c.member, c.args), c.result) << c.member;
        EXPECT_EQ(messages(), std::vector<std::string>{c.message}) << c.member;
        // at() throws when nothing was shown, so a silent member fails the test instead of reading
        // past the end.
        EXPECT_EQ(recorder_->shown().at(0).style, ui::MB_ICONHAND) << c.member;
        // This matters for the load members, which would otherwise send frame data for a command
        // the board never accepted.
        EXPECT_TRUE(bulkWrites(*board_).empty()) << c.member;
    }
}

// A board that leaves while its handles stay open: commands report the driver's error, the driver
// requests fail silently, and a descriptor variant keeps what it held.
TEST_F(BoardTest, ABoardGoneBehindOpenHandles) {
    const std::string gone = "\nError Msg: " + usbfn::FormatMessage(usbfn::ERROR_DEVICE_NOT_CONNECTED);
    // Unplugs the board without telling the control, whose handles stay open. The commands
    // therefore still go to the driver and carry its error text, not the control's own "The device
    // is not attached".
    bus().clear();
    struct Case {
        const char* member;
        std::vector<Variant> args;
        int result;
        std::vector<std::string> messages;
    };
    // The descriptor rows all refer to this one variant, so a single check after the loop covers
    // every one of them.
    Variant kept = Variant::i2(77);
    const std::vector<Case> cases = {
        {"FloatMirrors", {}, 0, {"Error while writing command to device." + gone}},
        {"LoadBlock", {Variant::i2(1)}, 0, {"Error while writing command to device." + gone}},
        {"GetVendorStatus", {}, 0, {"Error while reading from device." + gone}},
        {"GetSpeedMode", {}, -1, {"Error while reading from device." + gone}},
        {"Reboot", {}, 0, {}},
        {"ResetPipe", {Variant::i2(2)}, 0, {}},
        {"AbortPipe", {Variant::i2(6)}, 0, {}},
        {"GetDriverRev", {}, 0, {}},
        {"GetDeviceDescriptor", {Variant::byRef(&kept)}, 0, {}},
        {"GetConfigDescriptor", {Variant::byRef(&kept)}, 0, {}},
        {"GetOtherConfigDescriptor", {Variant::byRef(&kept)}, 0, {}},
        {"GetEndPointDescriptor", {Variant::byRef(&kept), Variant::i2(2)}, 0, {}},
        {"GetEndPointDescriptor", {Variant::byRef(&kept), Variant::i2(6)}, 0, {}},
    };
    for (const auto& c : cases) {
        recorder_->clear();
        Variant r = call(c.member, c.args);
        // GetDriverRev returns a VT_I4 and the other members a VT_I2, so the field to read depends
        // on the type.
        EXPECT_EQ(r.vt() == VT_I4 ? r.lVal() : r.iVal(), c.result) << c.member;
        EXPECT_EQ(messages(), c.messages) << c.member;
    }
    ASSERT_EQ(kept.vt(), VT_I2);
    EXPECT_EQ(kept.iVal(), 77);
    // This has to come last: asking for the state makes the control notice the loss and close the
    // link, after which commands give a different message.
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_FALSE);
}

// Flattens a descriptor array into plain numbers. VT_UI1 elements come out unsigned and VT_I2
// elements signed, while -9999 stands for an element of another type. Indices run from 0, so it
// suits only arrays with lower bound 0. A variant without an array gives an empty vector.
std::vector<int> elements(const Variant& v) {
    std::vector<int> out;
    SafeArray* a = v.deref().arrayOrNull();
    if (!a) return out;
    for (int32_t i = 0; i < static_cast<int32_t>(a->cElements); ++i) {
        Variant e;
        SafeArrayGetElement(a, &i, &e);
        out.push_back(e.vt() == VT_UI1 ? e.bVal() : e.vt() == VT_I2 ? e.iVal() : -9999);
    }
    return out;
}

// Goes with elements(), which hides whether a value came as a byte or a word. The same conditions
// on the array apply.
std::vector<VARTYPE> elementTypes(const Variant& v) {
    std::vector<VARTYPE> out;
    SafeArray* a = v.deref().arrayOrNull();
    for (int32_t i = 0; a && i < static_cast<int32_t>(a->cElements); ++i) {
        Variant e;
        SafeArrayGetElement(a, &i, &e);
        out.push_back(e.vt());
    }
    return out;
}

TEST_F(BoardTest, DeviceDescriptorArray) {
    board_->setDeviceDescriptor({18, 1, 0x00, 0x02, 0xFF, 0x01, 0x02, 64, 0x42, 0x4A, 0x11, 0x33, 0x34, 0x92, 1, 2,
                                 3, 1});
    Variant v;
    ASSERT_EQ(i2("GetDeviceDescriptor", {Variant::byRef(&v)}), 1);
    EXPECT_EQ(v.vt(), VT_ARRAY | VT_VARIANT);
    // Starts at -1 so that a call that failed to write the bound could not pass for 0.
    int32_t lower = -1;
    SafeArrayGetLBound(v.parray(), 1, &lower);
    EXPECT_EQ(lower, 0);
    // bcdDevice 0x9234 arrives negative, as a 16-bit signed element.
    EXPECT_EQ(elements(v), (std::vector<int>{18, 1, 0x200, 0xFF, 1, 2, 64, 0x4A42, 0x3311, -28108, 1, 2, 3, 1}));
    const VARTYPE B = VT_UI1, W = VT_I2;
    EXPECT_EQ(elementTypes(v), (std::vector<VARTYPE>{B, B, W, B, B, B, B, W, W, W, B, B, B, B}));
    // A second call replaces the array the variant held; the host releases the last one.
    ASSERT_EQ(i2("GetDeviceDescriptor", {Variant::byRef(&v)}), 1);
    call("ClearVariant", {Variant::byRef(&v)});
    EXPECT_TRUE(v.isEmpty());
}

// An array the host holds locked is never freed, neither by a descriptor member that would replace it
// nor by ClearVariant: the member leaves it alone (a descriptor member then fails).
TEST_F(BoardTest, ALockedArrayOutlivesEveryMemberThatWouldRelease) {
    Variant held = Variant::array(SafeArrayCreateVector(VT_UI1, 0, 2));
    SafeArray* array = held.parray();
    const int32_t first = 0;
    const uint8_t seven = 7;
    SafeArrayPutElement(array, &first, &seven);
    void* data = nullptr;
    // Takes the lock that stands for a host still using the data pointer. It is held until after
    // ClearVariant has been tried.
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    const std::vector<std::pair<const char*, std::vector<Variant>>> calls = {
        {"GetDeviceDescriptor", {Variant::byRef(&held)}},
        {"GetConfigDescriptor", {Variant::byRef(&held)}},
        {"GetOtherConfigDescriptor", {Variant::byRef(&held)}},
        {"GetEndPointDescriptor", {Variant::byRef(&held), Variant::i2(2)}},
    };
    for (const auto& [member, args] : calls) {
        EXPECT_EQ(i2(member, args), 0) << member;
        // Stops the test at once on a changed pointer, since the later steps go on using the old
        // array and its data.
        ASSERT_EQ(held.parray(), array) << member;
    }
    call("ClearVariant", {Variant::byRef(&held)});
    ASSERT_EQ(held.parray(), array);
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 7);  // still the host's array, still readable
    // Still exactly the test's own lock: no failed call added one or took this one away.
    EXPECT_EQ(array->cLocks, 1u);
    EXPECT_TRUE(messages().empty());

    // Once unlocked, the array is released as before.
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(i2("GetDeviceDescriptor", {Variant::byRef(&held)}), 1);
    EXPECT_EQ(elements(held).size(), 14u);
    call("ClearVariant", {Variant::byRef(&held)});
    EXPECT_TRUE(held.isEmpty());
}

TEST_F(BoardTest, ConfigurationDescriptorArrays) {
    board_->setConfigurationSet({9, 2, 0x20, 0x00, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x02, 2,
                                 0x00, 0x02, 0, 7, 5, 0x86, 2, 0x00, 0x02, 0});
    board_->setOtherSpeedSet({9, 7, 0x20, 0x80, 1, 0xC3, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 7, 5, 0x02, 2,
                              0x40, 0x00, 0, 7, 5, 0x86, 2, 0x40, 0x00, 0});
    Variant v, other;
    ASSERT_EQ(i2("GetConfigDescriptor", {Variant::byRef(&v)}), 1);
    // Nine descriptor bytes become eight elements, because wTotalLength joins two of them. The
    // interface and endpoints that follow in the set are not part of the result.
    EXPECT_EQ(elements(v), (std::vector<int>{9, 2, 32, 1, 1, 0, 0x80, 50}));
    const VARTYPE B = VT_UI1, W = VT_I2;
    // The fifth element is a single byte in the descriptor but arrives as VT_I2.
    EXPECT_EQ(elementTypes(v), (std::vector<VARTYPE>{B, B, W, B, W, B, B, B}));
    // wTotalLength 0x8020 arrives negative; bConfigurationValue 0xC3 widens without a sign.
    ASSERT_EQ(i2("GetOtherConfigDescriptor", {Variant::byRef(&other)}), 1);
    // 0x8020 is 32800, and 32800 - 65536 = -32736. 0xC3 stays 195 because it is widened from an
    // unsigned byte.
    EXPECT_EQ(elements(other), (std::vector<int>{9, 7, -32736, 1, 0xC3, 0, 0x80, 50}));
    // A refused descriptor request is silent: the member returns 0, shows no message and leaves
    // the variant as it was.
    board_->failDescriptorRequests(true);
    Variant untouched;
    EXPECT_EQ(i2("GetConfigDescriptor", {Variant::byRef(&untouched)}), 0);
    EXPECT_TRUE(untouched.isEmpty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(BoardTest, EndpointWalkFollowsTheLengthBytes) {
    // 9-byte configuration, 9-byte interface, then two 7-byte endpoints: endpoint 6's lies at byte 25.
    std::vector<uint8_t> set = {9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                                7, 5, 0x02, 2, 0x00, 0x02, 0, 7, 5, 0x86, 2, 0x40, 0x00, 1};
    board_->setConfigurationSet(set);
    Variant ep2, ep6;
    // The walk adds up length bytes: 9 for the configuration and 9 for the interface lead to byte
    // 18 for endpoint 2, and its own 7 lead on to byte 25. Seven bytes give six elements, as the
    // packet size is a word.
    ASSERT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep2), Variant::i2(2)}), 1);
    EXPECT_EQ(elements(ep2), (std::vector<int>{7, 5, 0x02, 2, 0x200, 0}));
    ASSERT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep6), Variant::i2(6)}), 1);
    EXPECT_EQ(elements(ep6), (std::vector<int>{7, 5, 0x86, 2, 0x40, 1}));

    // Only the length bytes count: a 12-byte interface moves both endpoints along, and the descriptor
    // type is never looked at.
    set = {9, 2, 35, 0, 1, 1, 0, 0x80, 50, 12, 4, 0, 0, 2, 0xFF, 0, 0, 0, 0xAA, 0xBB, 0xCC,
           7, 0x25, 0x02, 2, 0x00, 0x02, 0, 7, 0x26, 0x86, 2, 0x40, 0x00, 3};
    board_->setConfigurationSet(set);
    // Now 9 + 12 = 21 is where endpoint 2 begins, and 21 + 7 = 28 is where endpoint 6 begins. Both
    // variants still hold the earlier arrays, which are replaced.
    ASSERT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep2), Variant::i2(2)}), 1);
    EXPECT_EQ(elements(ep2), (std::vector<int>{7, 0x25, 0x02, 2, 0x200, 0}));
    ASSERT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep6), Variant::i2(6)}), 1);
    EXPECT_EQ(elements(ep6), (std::vector<int>{7, 0x26, 0x86, 2, 0x40, 3}));
    const VARTYPE B = VT_UI1, W = VT_I2;
    EXPECT_EQ(elementTypes(ep6), (std::vector<VARTYPE>{B, B, B, B, W, B}));
}

TEST_F(BoardTest, EndpointWalkThatWouldLeaveTheBufferIsRefused) {
    std::vector<uint8_t> set(256, 0);
    set[0] = 200;    // configuration
    // 200 + 54 = 254, and seven bytes from there would end at 261, beyond the 256 of the buffer.
    // The start alone being inside is not enough.
    set[200] = 54;   // "interface" reaching byte 254: a 7-byte descriptor no longer fits
    board_->setConfigurationSet(set);
    Variant v;
    EXPECT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&v), Variant::i2(2)}), 0);
    // 200 + 60 = 260 lies outside, so on the way to endpoint 6 even the length byte of the
    // descriptor before it must not be read.
    set[200] = 60;   // past the end altogether
    board_->setConfigurationSet(set);
    EXPECT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&v), Variant::i2(6)}), 0);
    EXPECT_TRUE(v.isEmpty());
}

TEST_F(BoardTest, LoadFrameBufferCopiesAtMostAFrame) {
    auto frame = loadPattern();  // 98,304 bytes in place
    {
        // One byte more than a frame. The array is accepted and cut, not refused.
        SafeArray* big = SafeArrayCreateVector(VT_UI1, 0, 98305);
        void* data = nullptr;
        SafeArrayAccessData(big, &data);
        std::fill_n(static_cast<uint8_t*>(data), 98305, 0xAA);
        SafeArrayUnaccessData(big);
        Variant holder = Variant::array(big);
        EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&holder)}), 1);
        // The control has to give back its own lock, or the host could never free the array.
        EXPECT_EQ(big->cLocks, 0u);
    }
    board_->clearRequests();
    ASSERT_EQ(i2("LoadFrame"), 1);
    EXPECT_EQ(board_->frameMemory(), std::vector<uint8_t>(98304, 0xAA));

    // Puts the pattern back over the 0xAA bytes. It is the same on every call, so frame from the
    // start of the test still describes it.
    loadPattern();
    SafeArray* small = SafeArrayCreateVector(VT_I1, 5, 100);  // signed bytes and another lower bound
    Variant holder = Variant::array(small);
    EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&holder)}), 1);
    ASSERT_EQ(i2("LoadFrame"), 1);
    auto memory = board_->frameMemory();
    // Only the 100 zero bytes of the small array were replaced, starting at byte 0 of the frame
    // whatever the array's lower bound. The rest of the frame keeps its earlier contents.
    EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + 100, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(memory.begin() + 100, memory.end(), frame.begin() + 100));

    // An array held by reference, as a host passes its own byte array, and an empty one.
    SafeArray* bytes = SafeArrayCreateVector(VT_UI1, 0, 2);
    static_cast<uint8_t*>(bytes->pvData)[0] = 0x11;
    static_cast<uint8_t*>(bytes->pvData)[1] = 0x22;
    Variant byReference = Variant::byRefArray(&bytes);
    EXPECT_EQ(i2("LoadFrameBuffer", {byReference}), 1);
    Variant empty = Variant::array(SafeArrayCreateVector(VT_UI1, 0, 0));
    // An empty array counts as success and changes nothing, so the two bytes loaded just before
    // are still there below.
    EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&empty)}), 1);
    ASSERT_EQ(i2("LoadFrame"), 1);
    memory = board_->frameMemory();
    EXPECT_EQ(memory[0], 0x11);
    EXPECT_EQ(memory[1], 0x22);
    // Still zero from the array of 100, which shows that the two-byte array replaced just two
    // bytes.
    EXPECT_EQ(memory[2], 0);
    EXPECT_TRUE(std::equal(memory.begin() + 100, memory.end(), frame.begin() + 100));
    // The variant only referred to this array, so the test frees it.
    SafeArrayDestroy(bytes);

    // Neither a string, a number, an empty variant nor an array of two-byte elements is taken,
    // whether passed by reference or by value.
    for (Variant wrong : {Variant::bstr("frame"), Variant::i2(5), Variant(),
                          Variant::array(SafeArrayCreateVector(VT_I2, 0, 10))}) {
        EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&wrong)}), 0);
        EXPECT_EQ(i2("LoadFrameBuffer", {wrong}), 0);
    }
    EXPECT_TRUE(messages().empty());
}

// Arrays of one-byte elements of any shape: their elements, as they lie, up to a frame.
TEST_F(BoardTest, LoadFrameBufferTakesMultiDimensionalByteArrays) {
    struct Case {
        const char* name;
        VARTYPE vt;
        // Each pair is an element count and a lower bound.
        std::vector<SafeArrayBound> bounds;
        // The product of the counts, at most a frame: 128 * 768 is exactly 98304, 128 * 769 =
        // 98432 is cut to that, 4 * 3 * 2 gives 24, and a zero count gives 0.
        size_t copied;
    };
    const Case cases[] = {
        {"rows of a frame", VT_UI1, {{128, 0}, {768, 0}}, 98304},
        {"a frame and a row more", VT_UI1, {{128, 1}, {769, 1}}, 98304},
        {"three dimensions, signed", VT_I1, {{4, -1}, {3, 0}, {2, 7}}, 24},
        {"an empty dimension", VT_UI1, {{16, 0}, {0, 0}}, 0},
    };
    for (const auto& c : cases) {
        // Loaded anew for every shape, so the bytes behind the copied part have known contents.
        const auto frame = loadPattern();
        SafeArray* array = SafeArrayCreate(c.vt, static_cast<uint32_t>(c.bounds.size()), c.bounds.data());
        ASSERT_NE(array, nullptr) << c.name;
        auto* bytes = static_cast<uint8_t*>(array->pvData);
        // Filled straight through the data pointer, in memory order and without indices, because
        // that is the order in which the bytes should arrive. The values repeat every 61 bytes,
        // which does not divide a block or a row, so shifted data would show.
        for (uint32_t i = 0; i < array->cElements; ++i) bytes[i] = static_cast<uint8_t>(0x80 + i % 61);
        Variant holder = Variant::array(array);
        EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&holder)}), 1) << c.name;
        EXPECT_EQ(array->cLocks, 0u);
        board_->clearRequests();
        ASSERT_EQ(i2("LoadFrame"), 1);
        const auto memory = board_->frameMemory();
        for (size_t i = 0; i < memory.size(); ++i) {
            const uint8_t expected = i < c.copied ? static_cast<uint8_t>(0x80 + i % 61) : frame[i];
            // Stops at the first difference, so a shifted frame gives one failure instead of
            // thousands.
            if (memory[i] != expected) {
                ADD_FAILURE() << c.name << ": byte " << i;
                break;
            }
        }
    }
    // Elements wider than a byte are refused, whatever the shape.
    const SafeArrayBound words[] = {{8, 0}, {8, 0}};
    Variant wide = Variant::array(SafeArrayCreate(VT_I2, 2, words));
    EXPECT_EQ(i2("LoadFrameBuffer", {Variant::byRef(&wide)}), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(BoardTest, ConfigurationWordAndParallelMode) {
    EXPECT_EQ(i2("EnableParallel", {Variant::i2(1)}), 1);
    EXPECT_EQ(i2("GetConfiguration"), 1);
    EXPECT_EQ(i2("EnableParallel", {Variant::i2(0)}), 0);
    EXPECT_EQ(i2("SetConfiguration", {Variant::i2(0x1234)}), 0x1234);
    // Bit 0 is the parallel flag and the member returns the whole word, so 0x1234 becomes 0x1235.
    // Switching it off then leaves just 0x34.
    EXPECT_EQ(i2("EnableParallel", {Variant::i2(1)}), 0x1235);
    EXPECT_EQ(i2("EnableParallel", {Variant::i2(0)}), 0x0034);  // the mask drops the high byte too
    // The word lives in the control alone: reading and changing it sends nothing to the board.
    EXPECT_TRUE(board_->requests().empty());
}

TEST_F(BoardTest, PipesAndDriverRequests) {
    board_->setDriverVersion({2, 5, 1});
    // The first number goes into the upper half and the second into the lower. A third number
    // other than zero sets the top bit, which makes the VT_I4 negative, hence the cast.
    EXPECT_EQ(static_cast<uint32_t>(call("GetDriverRev").lVal()), 0x80020005u);
    board_->setDriverVersion({1, 3, 0});
    EXPECT_EQ(call("GetDriverRev").lVal(), 0x00010003);

    EXPECT_EQ(i2("ResetPipe", {Variant::i2(2)}), 1);
    EXPECT_EQ(i2("AbortPipe", {Variant::i2(6)}), 1);
    EXPECT_EQ(i2("ResetPipe", {Variant::i2(3)}), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Invalid pipe number"});
    std::vector<std::pair<Request::Kind, int>> seen;
    // The members take pipe numbers, while the board sees endpoint addresses: pipe 6 is an input
    // and arrives as 0x86, pipe 2 stays 0x02. The refused pipe 3 must leave no entry.
    for (const auto& r : board_->requests())
        if (r.kind == Request::Kind::ClearHalt || r.kind == Request::Kind::Abort) seen.push_back({r.kind, r.endpoint});
    EXPECT_EQ(seen, (std::vector<std::pair<Request::Kind, int>>{{Request::Kind::ClearHalt, 0x02},
                                                                {Request::Kind::Abort, 0x86}}));
    // Opening the board in SetUp has already reset it, so the count is compared with its value
    // just before.
    const int before = board_->resets();
    EXPECT_EQ(i2("Reboot"), 1);
    EXPECT_EQ(board_->resets(), before + 1);
}

TEST_F(BoardTest, AVanishedBoardClosesTheLink) {
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_TRUE);
    bus().clear();
    // This question is what closes the link. The commands after it are refused by the control
    // itself, with its own message and no driver error.
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_FALSE);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(i2("LoadBlock", {Variant::i2(1)}), 0);
    EXPECT_EQ(i2("GetFirmwareRev"), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"The device is not attached", "The device is not attached"}));
}

// Starts without a board and without an open link, so each test decides what is plugged and how it
// is opened.
class LinkTest : public ControlTest {};

TEST_F(LinkTest, GetDeviceMultiCountsBoardsFromOne) {
    auto first = plugBoard();
    auto second = plugBoard();
    EXPECT_EQ(i2("GetDeviceMulti", {Variant::i2(2)}), 1);
    EXPECT_EQ(first->resets(), 0);
    EXPECT_EQ(second->resets(), 1);  // the open ends with the reboot request
    ASSERT_EQ(i2("FloatMirrors"), 1);
    EXPECT_TRUE(second->floating());
    EXPECT_FALSE(first->floating());

    // 3 is one past the two boards, while 0 and -1 lie below the first number.
    for (int index : {3, 0, -1}) {
        recorder_->clear();
        EXPECT_EQ(i2("GetDeviceMulti", {Variant::i2(static_cast<int16_t>(index))}), 0) << index;
        EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open communications with the device"});
    }
    // The second board is still plugged, but the failed attempts have given up the link to it.
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_FALSE);
    // Without a number the first board is opened, as its own reset count shows.
    EXPECT_EQ(i2("GetDevice"), 1);
    EXPECT_EQ(first->resets(), 1);
}

TEST_F(LinkTest, EveryOpenUsesTheInterfacePathAndOnePipeName) {
    plugBoard();
    std::vector<std::string> opened;
    usbfn::setCallObserver([&](const std::string& line) {
        // "CreateFile <path> -> <outcome>"
        if (line.rfind("CreateFile ", 0) == 0) opened.push_back(line.substr(11, line.rfind(" -> ") - 11));
    });
    EXPECT_EQ(i2("GetDevice"), 1);
    EXPECT_EQ(i2("GetDevice"), 1);
    // The observer refers to the local vector, so it has to be removed before the test ends.
    usbfn::setCallObserver(nullptr);
    // Two rounds of three opens, the device and its two pipes. The loop below indexes up to 5, so
    // a wrong count has to stop the test here.
    ASSERT_EQ(opened.size(), 6u);
    for (int round = 0; round < 2; ++round) {
        const std::string& path = opened[round * 3];
        EXPECT_EQ(path.find("PIPE"), std::string::npos) << path;
        EXPECT_EQ(opened[round * 3 + 1], path + "\\PIPE00");
        EXPECT_EQ(opened[round * 3 + 2], path + "\\PIPE01");
    }
    EXPECT_EQ(opened[0], opened[3]);
}

TEST_F(LinkTest, GetDeviceWithoutABoard) {
    EXPECT_EQ(i2("GetDevice"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open communications with the device"});
    recorder_->clear();
    // Switching messages off changes only what is shown; the call still returns its failure value.
    setMessages(false);
    EXPECT_EQ(i2("GetDevice"), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LinkTest, AnInterfacePathTooLongForTheObjectIsRefused) {
    auto board = std::make_shared<simboard::SimBoard>();
    bus().plug(board, "sim-" + std::string(250, 'x'));
    EXPECT_EQ(i2("GetDevice"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open communications with the device"});
    EXPECT_TRUE(board->requests().empty());

    // The object holds 255 characters: a path of exactly that length opens, one more does not.
    const size_t fixed = usbfn::interfacePathFor(board::vendorId(), board::productId(), "").size();
    for (size_t length : {size_t(255), size_t(256)}) {
        bus().clear();
        recorder_->clear();
        plugBoard();  // takes "sim-1"; the board under test comes second
        bus().plug(std::make_shared<simboard::SimBoard>(), std::string(length - fixed, 'y'));
        // The board under test is asked for by number, so the ordinary one in front of it must not
        // hide a refusal.
        EXPECT_EQ(i2("GetDeviceMulti", {Variant::i2(2)}), length == 255 ? 1 : 0) << length;
        EXPECT_EQ(messages().empty(), length == 255) << length;
    }
}

// A transport over the simulated bus whose opens and reboot requests can be made to fail. With fresh
// opens, every handle opens the board anew, so the device, the output pipe and the input pipe are the
// opens 1, 2 and 3 of one GetDevice.
class FaultyTransport : public usbfn::UsbTransport {
public:
    int failOpen = 0;  // which open fails, counted from 1
    int opens = 0;
    // Makes every device report itself as gone, so that no later handle shares one that is already
    // open.
    bool freshOpens = false;
    bool failReboot = false;

    std::vector<usbfn::UsbDeviceInfo> enumerate() override { return inner_->enumerate(); }
    usbfn::UsbStatus open(const std::string& location, std::unique_ptr<usbfn::UsbDevice>* device) override {
        // Failed opens are counted too. The counter is already at least 1 when compared, so a
        // failOpen of 0 never matches.
        if (++opens == failOpen) return usbfn::UsbStatus::Access;
        std::unique_ptr<usbfn::UsbDevice> real;
        const usbfn::UsbStatus status = inner_->open(location, &real);
        // The caller's pointer is set only on success. The wrapper keeps a reference to this
        // transport, which therefore has to outlive the devices it opened.
        if (status == usbfn::UsbStatus::Ok) *device = std::make_unique<Device>(std::move(real), *this);
        return status;
    }

private:
    class Device : public usbfn::UsbDevice {
    public:
        Device(std::unique_ptr<usbfn::UsbDevice> real, FaultyTransport& owner) : real_(std::move(real)), owner_(owner) {}
        usbfn::UsbStatus controlTransfer(const usbfn::SetupPacket& s, uint8_t* d, size_t* n) override {
            return real_->controlTransfer(s, d, n);
        }
        usbfn::UsbStatus bulkOut(uint8_t e, const uint8_t* d, size_t l, size_t* n) override {
            return real_->bulkOut(e, d, l, n);
        }
        usbfn::UsbStatus clearHalt(uint8_t e) override { return real_->clearHalt(e); }
        usbfn::UsbStatus abortEndpoint(uint8_t e) override { return real_->abortEndpoint(e); }
        usbfn::UsbStatus resetDevice() override {
            // A faked failure never reaches the board, so its reset count does not move.
            return owner_.failReboot ? usbfn::UsbStatus::Stall : real_->resetDevice();
        }
        bool attached() override { return !owner_.freshOpens && real_->attached(); }

    private:
        std::unique_ptr<usbfn::UsbDevice> real_;
        FaultyTransport& owner_;
    };
    // Boards plugged into the simulated bus stay visible through this transport, which changes
    // only how opens, resets and the attached state answer.
    std::shared_ptr<usbfn::UsbTransport> inner_ = simboard::transport();
};

TEST_F(LinkTest, APipeThatCannotBeOpenedLeavesTheLinkPartlyOpen) {
    auto board = plugBoard();
    auto faulty = std::make_shared<FaultyTransport>();
    usbfn::setTransport(faulty);
    faulty->freshOpens = true;
    // The later checks are relative to this number, so handles that were open before do not
    // matter.
    const size_t before = usbfn::openHandleCount();

    // The output pipe fails: the device handle stays, so commands still reach the board while frame
    // writes fail.
    faulty->failOpen = 2;
    EXPECT_EQ(i2("GetDevice"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open handle to Output Data Pipe"});
    EXPECT_EQ(recorder_->shown()[0].style, ui::MB_ICONHAND);
    // Only the device handle is left. Commands need just that one, while frame data goes through
    // the output pipe, which is why LoadFrame fails below with an invalid handle.
    EXPECT_EQ(usbfn::openHandleCount(), before + 1);
    EXPECT_EQ(board->resets(), 0);  // no reboot after a failed open
    recorder_->clear();
    EXPECT_EQ(i2("FloatMirrors"), 1);
    EXPECT_TRUE(board->floating());
    EXPECT_EQ(i2("LoadFrame"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error while writing Data to device.\nError Msg: " +
                                                   usbfn::FormatMessage(usbfn::ERROR_INVALID_HANDLE)});

    // The input pipe fails: device and output pipe stay; frames go out, endpoint 6 is not described.
    faulty->opens = 0;
    faulty->failOpen = 3;
    recorder_->clear();
    board->clearRequests();
    EXPECT_EQ(i2("GetDevice"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to open handle to Input Data Pipe"});
    // Two and not three: the device handle left by the first attempt was closed before this one
    // began.
    EXPECT_EQ(usbfn::openHandleCount(), before + 2);
    EXPECT_EQ(board->resets(), 0);
    recorder_->clear();
    EXPECT_EQ(i2("LoadFrame"), 1);
    EXPECT_EQ(bulkWrites(*board).size(), 2u);
    // Starts with a value so that an untouched variant can be told from one that was emptied.
    Variant ep6 = Variant::i2(1), ep2;
    EXPECT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep6), Variant::i2(6)}), 0);
    EXPECT_EQ(ep6.vt(), VT_I2);  // untouched
    EXPECT_EQ(i2("GetEndPointDescriptor", {Variant::byRef(&ep2), Variant::i2(2)}), 1);
    EXPECT_TRUE(messages().empty());

    // The next GetDevice closes the partial link before it opens the whole one.
    faulty->failOpen = 0;
    EXPECT_EQ(i2("GetDevice"), 1);
    EXPECT_EQ(usbfn::openHandleCount(), before + 3);
    EXPECT_EQ(board->resets(), 1);
}

TEST_F(LinkTest, AFailedRebootFailsTheOpenSilentlyAndKeepsTheLink) {
    auto board = plugBoard();
    auto faulty = std::make_shared<FaultyTransport>();
    usbfn::setTransport(faulty);
    // The reboot request is the last step of an open, so by the time it fails the device and both
    // pipes are already open.
    faulty->failReboot = true;
    EXPECT_EQ(i2("GetDevice"), 0);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(call("IsDeviceAttached").boolVal(), VARIANT_TRUE);
    EXPECT_EQ(i2("Reboot"), 0);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(i2("LoadFrame"), 1);  // every handle is open
    faulty->failReboot = false;
    EXPECT_EQ(i2("Reboot"), 1);
    // The two failed requests were stopped in the transport, so only the last one counts.
    EXPECT_EQ(board->resets(), 1);
}

TEST_F(LinkTest, DestroyingTheControlClosesEverything) {
    plugBoard();
    const size_t before = usbfn::openHandleCount();
    EXPECT_EQ(i2("GetDevice"), 1);
    EXPECT_EQ(usbfn::openHandleCount(), before + 3);
    // The host never closes the link itself, so destroying the control has to release all three
    // handles.
    control_.reset();
    EXPECT_EQ(usbfn::openHandleCount(), before);
}

}  // namespace
}  // namespace jbxtest
