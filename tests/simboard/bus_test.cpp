// The simulated bus (slots, unplug, replace, subscribers), the transport over it, and the boards
// made from the settings.
#include <gtest/gtest.h>
#include "../support/scoped_env.h"
#include "../support/usb_events.h"

#include <cstdlib>
#include <latch>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"

using simboard::BoardConfig;
using simboard::SimBoard;
using simboard::SimBus;
using usbfn::SetupPacket;
using usbfn::UsbStatus;

namespace {

using jbxtest::ScopedEnv;

// Boils the bus down to its slot names in the order present() gives them, so one expectation
// checks both who is there and in what order.
std::vector<std::string> locations() {
    std::vector<std::string> out;
    for (const auto& info : SimBus::instance().present()) out.push_back(info.location);
    return out;
}

// The bus is a single instance for the whole process, so a device left by one test would still be
// there for the next. Clearing on both sides keeps these tests independent of what ran before. It
// also counts as using the bus, so a later enumerate() adds no boards from the settings.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override { SimBus::instance().clear(); }
    void TearDown() override { SimBus::instance().clear(); }
    SimBus& bus() { return SimBus::instance(); }
};

// A slot number is not handed out again on its own: with sim-2 free, the next plug without a
// location gets sim-4. Only a plug that names sim-2 fills the gap.
TEST_F(BusTest, SlotsKeepTheirPlaceWhenAnotherDeviceLeaves) {
    auto a = std::make_shared<SimBoard>(), b = std::make_shared<SimBoard>(), c = std::make_shared<SimBoard>();
    EXPECT_EQ(bus().plug(a), "sim-1");
    EXPECT_EQ(bus().plug(b), "sim-2");
    EXPECT_EQ(bus().plug(c), "sim-3");
    bus().unplug("sim-2");
    EXPECT_EQ(locations(), (std::vector<std::string>{"sim-1", "sim-3"}));
    EXPECT_EQ(bus().plug(std::make_shared<SimBoard>()), "sim-4");
    // Plugged back into its slot, a device takes its old place in the order.
    EXPECT_EQ(bus().plug(b, "sim-2"), "sim-2");
    EXPECT_EQ(locations(), (std::vector<std::string>{"sim-1", "sim-2", "sim-3", "sim-4"}));
    EXPECT_EQ(bus().plug(c, "sim-2"), "");  // occupied
    // The empty string is the refusal answer for a null device too, so a caller has to check the
    // returned location before using it.
    EXPECT_EQ(bus().plug(nullptr), "");
    // The refused plug moved nothing: c is still in the slot it was given first.
    EXPECT_EQ(bus().device("sim-3"), c);
    EXPECT_EQ(bus().device("sim-9"), nullptr);
}

TEST_F(BusTest, PresentListsEveryDeviceWithItsIds) {
    BoardConfig other;
    // Only the second board departs from the default ids, so its entry can be told from the first
    // one's. The entries come in slot order.
    other.vendorId = 0x1234;
    other.productId = 0x0001;
    bus().plug(std::make_shared<SimBoard>());
    bus().plug(std::make_shared<SimBoard>(other));
    const auto present = bus().present();
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].productId, board::kProductId);
    EXPECT_EQ(present[1].vendorId, 0x1234);
    EXPECT_EQ(present[1].productId, 0x0001);
}

TEST_F(BusTest, SubscribersHearPlugUnplugAndReplaceAndMayLookAtTheBus) {
    int events = 0;
    // The callback asks the bus a question while the bus is telling it something. A bus that held
    // a plain lock during the call would hang here.
    const auto subscription = bus().subscribe([&](const usbfn::UsbEvent&) {
        ++events;
        bus().present();  // the subscriber may look at the bus
    });
    const auto where = bus().plug(std::make_shared<SimBoard>());
    bus().replace(where, std::make_shared<SimBoard>());  // one leaves, one arrives
    bus().unplug(where);
    bus().unplug(where);  // nothing left to unplug: no change
    // One for the plug, two for the replace, one for the first unplug and none for the second make
    // 4.
    EXPECT_EQ(events, 4);
}

// Two plugs would make the next slot sim-3. Unlike unplug(), clear() forgets the count as well as
// the devices, so the next board is sim-1 again.
TEST_F(BusTest, ClearRestartsTheNumbering) {
    bus().plug(std::make_shared<SimBoard>());
    bus().plug(std::make_shared<SimBoard>());
    bus().clear();
    EXPECT_TRUE(bus().present().empty());
    EXPECT_EQ(bus().plug(std::make_shared<SimBoard>()), "sim-1");
}

// A handle belongs to one arrival of a device, not to the slot name and not to the board object.
// The steps below change first the board in the slot, then only the arrival.
TEST_F(BusTest, TransportHandlesFailOnceTheirDeviceLeftOrWasReplaced) {
    auto original = std::make_shared<SimBoard>();
    const auto where = bus().plug(original);
    auto transport = simboard::transport();
    std::unique_ptr<usbfn::UsbDevice> device;
    ASSERT_EQ(transport->open(where, &device), UsbStatus::Ok);
    // Value 0 selects block 0. The last field, the length of the data stage, is 0, which is why
    // the transfers below pass no buffer.
    SetupPacket reset{board::kVendorOut, board::CmdResetBlock, 0, 3, 0};
    // Starts away from 0, so the zero expected further down must have been written by a transfer.
    size_t n = 5;
    EXPECT_EQ(device->controlTransfer(reset, nullptr, &n), UsbStatus::Ok);
    EXPECT_TRUE(device->attached());

    // Re-enumeration: the same slot, another device.
    bus().replace(where, std::make_shared<SimBoard>());
    EXPECT_FALSE(device->attached());
    EXPECT_EQ(device->controlTransfer(reset, nullptr, &n), UsbStatus::NoDevice);
    EXPECT_EQ(n, 0u);
    const uint8_t byte = 0;
    // The other operations are tried one by one, because each has to notice the departure by
    // itself.
    EXPECT_EQ(device->bulkOut(0x02, &byte, 1, &n), UsbStatus::NoDevice);
    EXPECT_EQ(device->clearHalt(0x02), UsbStatus::NoDevice);
    EXPECT_EQ(device->abortEndpoint(0x02), UsbStatus::NoDevice);
    EXPECT_EQ(device->resetDevice(), UsbStatus::NoDevice);
    // The one entry is the reset sent before replace(). The calls that failed were stopped ahead
    // of the board.
    EXPECT_EQ(original->requests().size(), 1u);  // nothing reached the old device after it left

    std::unique_ptr<usbfn::UsbDevice> again;
    ASSERT_EQ(transport->open(where, &again), UsbStatus::Ok);
    EXPECT_TRUE(again->attached());
    // Taken while the board is still plugged, because device() looks boards up by slot and the
    // same object is needed again after the unplug.
    const auto second = bus().device(where);
    bus().unplug(where);
    EXPECT_FALSE(again->attached());

    // The same device plugged in again is a new arrival, as a real board that gets a new address:
    // handles from before stay gone, new ones reach it.
    ASSERT_EQ(bus().plug(second, where), where);
    // Slot and object are both the same as when this handle was opened, so comparing either of
    // them would wrongly report it as attached.
    EXPECT_FALSE(again->attached());
    EXPECT_EQ(again->controlTransfer(reset, nullptr, &n), UsbStatus::NoDevice);
    std::unique_ptr<usbfn::UsbDevice> fresh;
    ASSERT_EQ(transport->open(where, &fresh), UsbStatus::Ok);
    EXPECT_TRUE(fresh->attached());
    EXPECT_EQ(fresh->controlTransfer(reset, nullptr, &n), UsbStatus::Ok);
    bus().unplug(where);
    // Opening an emptied slot gives NotFound, the same as a name that never existed. NoDevice is
    // kept for handles whose device went away after they were opened.
    EXPECT_EQ(transport->open(where, &again), UsbStatus::NotFound);
    EXPECT_EQ(transport->open("nowhere", &again), UsbStatus::NotFound);
}

TEST_F(BusTest, TransportPassesTheBoardsDriverVersionThrough) {
    auto simBoard = std::make_shared<SimBoard>();
    const auto where = bus().plug(simBoard);
    std::unique_ptr<usbfn::UsbDevice> device;
    ASSERT_EQ(simboard::transport()->open(where, &device), UsbStatus::Ok);
    EXPECT_FALSE(device->driverVersion());
    // Set after the handle was opened and still seen through it, so the version is asked of the
    // board at each call and not stored at open.
    simBoard->setDriverVersion({3, 1, 0});
    ASSERT_TRUE(device->driverVersion());
    EXPECT_EQ(device->driverVersion()->major, 3);
}

// ---- boards from the settings ----

class SettingsTest : public ::testing::Test {
protected:
    // reset() returns the bus to the state nobody has used yet, which makes the next enumerate()
    // plug boards from the settings. With clear() here the tests below would find an empty bus.
    void SetUp() override { SimBus::instance().reset(); }
    void TearDown() override {
        // The factory is global and may hold references to a test's local variables, so it must
        // not outlast the test that registered it.
        simboard::setUnprogrammedFactory(nullptr);
        SimBus::instance().clear();
    }
    // Members are built before SetUp() and destroyed after TearDown(), so these five surround the
    // whole test. A ScopedEnv inside a test body is nested within them and ends first.
    ScopedEnv boards_{"JBX_SIM_BOARDS", nullptr};
    ScopedEnv unprogrammed_{"JBX_SIM_UNPROGRAMMED", nullptr};
    ScopedEnv firmware_{"JBX_SIM_FIRMWARE_REV", nullptr};
    ScopedEnv speed_{"JBX_SIM_SPEED", nullptr};
    ScopedEnv trace_{"JBX_SIM_TRACE", nullptr};
};

// Nothing is plugged by hand: the first enumerate() after reset() is what puts the board on the
// bus.
TEST_F(SettingsTest, OneBoardByDefault) {
    const auto present = simboard::transport()->enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].location, "sim-1");
    EXPECT_EQ(present[0].productId, 0x3311);
}

TEST_F(SettingsTest, BoardCountAndPerBoardValues) {
    ScopedEnv n("JBX_SIM_BOARDS", "3");
    // The space after the comma here and the capitals of FULL below are deliberate: both spellings
    // have to be read. Each list has two items for three boards, so the third board takes 0x8103
    // and full speed.
    ScopedEnv fw("JBX_SIM_FIRMWARE_REV", "0x0102, 0x8103");
    ScopedEnv speed("JBX_SIM_SPEED", "high,FULL");
    ASSERT_EQ(simboard::transport()->enumerate().size(), 3u);
    const uint16_t expectedRev[] = {0x0102, 0x8103, 0x8103};  // the last item serves the boards beyond the list
    const bool expectedHigh[] = {true, false, false};
    for (int i = 0; i < 3; ++i) {
        // The bus returns its general device type, and the revision and speed are asked of the
        // SimBoard behind it. Slots count from 1, so index 0 is sim-1.
        auto simBoard = std::dynamic_pointer_cast<SimBoard>(SimBus::instance().device("sim-" + std::to_string(i + 1)));
        ASSERT_TRUE(simBoard);
        EXPECT_EQ(simBoard->firmwareRev(), expectedRev[i]);
        EXPECT_EQ(simBoard->highSpeed(), expectedHigh[i]);
    }
}

// The first enumerate() fills the bus. A second caller arriving meanwhile must wait for the full
// set, not see a half-filled bus; 32 boards make that moment long enough to hit.
TEST_F(SettingsTest, TwoFirstUsesAtOnceBothSeeEveryBoard) {
    ScopedEnv n("JBX_SIM_BOARDS", "32");
    std::latch start(2);
    size_t seen[2] = {0, 0};
    std::vector<std::thread> threads;
    // Each thread writes its own array element, so the counts need no lock, and they are read only
    // after both joins.
    for (size_t& count : seen)
        threads.emplace_back([&start, &count] {
            // Neither thread goes on until both have arrived, which brings the two first calls as
            // close together as possible.
            start.arrive_and_wait();
            count = simboard::transport()->enumerate().size();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen[0], 32u);
    EXPECT_EQ(seen[1], 32u);
}

TEST_F(SettingsTest, ZeroBoardsAndMalformedCounts) {
    {
        ScopedEnv n("JBX_SIM_BOARDS", "0");
        EXPECT_TRUE(simboard::transport()->enumerate().empty());
    }
    // Even an enumerate() that plugged nothing counts as the first use. Without this reset the
    // second setting would not be looked at.
    SimBus::instance().reset();
    {
        ScopedEnv n("JBX_SIM_BOARDS", "many");
        EXPECT_EQ(simboard::transport()->enumerate().size(), 1u);
    }
}

TEST_F(SettingsTest, MalformedValueKeepsTheDefault) {
    // 0x10000 is one more than 16 bits can hold. Cut down to 16 bits it would pass as revision 0,
    // so it has to be refused whole.
    ScopedEnv fw("JBX_SIM_FIRMWARE_REV", "0x10000");
    EXPECT_EQ(BoardConfig::fromSettings().firmwareRev, BoardConfig{}.firmwareRev);
}

// Numbers are decimal, or hexadecimal after 0x; a leading zero is no octal. Anything else is refused
// with a line that says so, and the default serves.
TEST_F(SettingsTest, NumbersAreDecimalOrHexadecimalAfter0x) {
    struct Case {
        const char* text;
        int value;  // -1: refused
    };
    // The pairs sit on the edges: "010" is 10 and not 8, 255 fits where 256 does not, "1e" has a
    // hexadecimal digit but no prefix, and the last text is too large even for 64 bits.
    const Case cases[] = {{"010", 10}, {"0x10", 16}, {"0X1f", 31}, {"255", 255}, {"0", 0},    {"256", -1},
                          {"0x", -1},  {"1e", -1},   {"-1", -1},   {"+1", -1},   {"0x-1", -1}, {"99999999999999999999", -1}};
    for (const auto& c : cases) {
        ScopedEnv hw("JBX_SIM_HARDWARE_REV", c.text);
        // A new capture for each case, so a line said about one text is not counted for the next.
        diagnostics::Capture said;
        const int got = BoardConfig::fromSettings().hardwareRev;
        if (c.value >= 0) {
            EXPECT_EQ(got, c.value) << c.text;
            EXPECT_TRUE(said.lines().empty()) << c.text;
        } else {
            EXPECT_EQ(got, BoardConfig{}.hardwareRev) << c.text;
            EXPECT_EQ(said.linesWith(std::string("JBX_SIM_HARDWARE_REV: '") + c.text + "'").size(), 1u) << c.text;
        }
    }
}

TEST_F(SettingsTest, AnUnprogrammedSettingOtherThanOneOrZeroIsRefused) {
    for (const char* text : {"yes", "true", "2"}) {
        // Each round needs an unused bus, or the setting of this round would not be read.
        SimBus::instance().reset();
        ScopedEnv u("JBX_SIM_UNPROGRAMMED", text);
        diagnostics::Capture said;
        const auto present = simboard::transport()->enumerate();
        ASSERT_EQ(present.size(), 1u) << text;
        EXPECT_EQ(present[0].productId, 0x3311) << text;  // a programmed board
        // Compared as the complete list, so a second message would fail the test as well as a
        // changed wording.
        EXPECT_EQ(said.lines(), std::vector<std::string>{std::string("simboard: JBX_SIM_UNPROGRAMMED: '") + text +
                                                          "' is not 1 or 0; the boards start programmed"});
    }
    SimBus::instance().reset();
    ScopedEnv off("JBX_SIM_UNPROGRAMMED", "0");
    diagnostics::Capture said;
    EXPECT_EQ(simboard::transport()->enumerate().size(), 1u);
    EXPECT_TRUE(said.lines().empty());
}

TEST_F(SettingsTest, PopulatesOnlyABusNobodyUsedYet) {
    ScopedEnv n("JBX_SIM_BOARDS", "2");
    // Clearing marks the bus as used, so the setting of 2 is ignored from here on. The plug below
    // therefore gives 1 board, not 3.
    SimBus::instance().clear();  // a test that wants an empty bus says so
    EXPECT_TRUE(simboard::transport()->enumerate().empty());
    SimBus::instance().plug(std::make_shared<SimBoard>());
    EXPECT_EQ(simboard::transport()->enumerate().size(), 1u);
}

TEST_F(SettingsTest, UnprogrammedBoardComesFromTheRegisteredFactory) {
    ScopedEnv u("JBX_SIM_UNPROGRAMMED", "1");
    BoardConfig loaderIds;
    loaderIds.vendorId = board::kDefaultLoaderVendorId;
    loaderIds.productId = board::kDefaultLoaderProductId;
    // The lambda refers to loaderIds, which lives until the end of this test body. The enumerate()
    // below calls it within that time, and TearDown() then removes it.
    simboard::setUnprogrammedFactory([&] { return std::make_shared<SimBoard>(loaderIds); });
    const auto present = simboard::transport()->enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].productId, board::kDefaultLoaderProductId);
}

// Without a factory the bus stays empty. It does not fall back to a programmed board, which would
// hide the missing registration.
TEST_F(SettingsTest, UnprogrammedWithoutAFactoryPlugsNothing) {
    ScopedEnv u("JBX_SIM_UNPROGRAMMED", "1");
    simboard::setUnprogrammedFactory(nullptr);
    EXPECT_TRUE(simboard::transport()->enumerate().empty());
}

TEST_F(SettingsTest, TraceSettingNamesTheFile) {
    // Only the configuration is read here and no board is built from it, so the path is just
    // compared as text.
    ScopedEnv t("JBX_SIM_TRACE", "/tmp/some-trace.txt");
    EXPECT_EQ(BoardConfig::fromSettings().tracePath, "/tmp/some-trace.txt");
}

}  // namespace

namespace {

// ---- arrival and removal through the transport seam ----

TEST_F(BusTest, TheTransportTellsOfEveryArrivalAndRemovalWhileSubscribed) {
    // Declared outside the block, so the log outlives the subscription whose handler writes to it,
    // and can still be read afterwards.
    jbxtest::UsbEventLog log;
    BoardConfig unprogrammed;
    // The product id alone differs, so the log tells this board (3300) from a programmed one
    // (3311).
    unprogrammed.productId = board::kDefaultLoaderProductId;
    {
        auto subscription = simboard::transport()->subscribe(log.handler());
        ASSERT_TRUE(subscription);
        bus().plug(std::make_shared<SimBoard>(unprogrammed));
        bus().plug(std::make_shared<SimBoard>());
        bus().replace("sim-1", std::make_shared<SimBoard>());  // re-enumeration: leaves, then arrives
        bus().unplug("sim-2");
        bus().unplug("sim-2");  // nothing left there: no event
        // sim-2 has already gone, so clearing removes just sim-1 and gives the last "left" line.
        bus().clear();
    }
    bus().plug(std::make_shared<SimBoard>());  // after the subscription: not told
    EXPECT_EQ(log.events(), (std::vector<std::string>{
                                "arrived sim-1 4a42:3300",
                                "arrived sim-2 4a42:3311",
                                "left sim-1 4a42:3300",
                                "arrived sim-1 4a42:3311",
                                "left sim-2 4a42:3311",
                                "left sim-1 4a42:3311",
                            }));
}

TEST_F(BusTest, AHandlerMayLookAtTheBusAndTwoSubscribersAreBothTold) {
    std::vector<size_t> seen;
    auto first = simboard::transport()->subscribe(
        [&seen](const usbfn::UsbEvent&) { seen.push_back(simboard::transport()->enumerate().size()); });
    jbxtest::UsbEventLog log;
    auto second = simboard::transport()->subscribe(log.handler());
    bus().plug(std::make_shared<SimBoard>());
    bus().plug(std::make_shared<SimBoard>());
    // The first handler counts the boards at each event. 1 and then 2 means that an arriving board
    // is already on the bus when its event is sent.
    EXPECT_EQ(seen, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(log.events().size(), 2u);
}

}  // namespace
