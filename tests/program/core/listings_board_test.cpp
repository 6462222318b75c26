// The device information listings as the simulated board answers them.
#include "../program_fixture.h"

namespace jbxtest {
namespace {

using Lines = std::vector<std::string>;

// Calls the listing methods against a simulated board and compares the text that reaches the
// status list. Where a board is expected to attach, attach() plugs it in with the raw values to
// report taken from its BoardConfig, and clears the recorder so that boxes shown meanwhile are not
// counted. A listing replaces what the list held, so statusLines() has to be read before the next
// listing runs. A failed read is part of the expected output too: it gives a fixed failure text in
// place of the decoded values.
class ListingsTest : public ProgramTest {
protected:
    std::shared_ptr<simboard::SimBoard> attach(simboard::BoardConfig config = {}) {
        auto board = plugBoard(config);
        EXPECT_TRUE(session().AttachDevice());
        recorder_->clear();
        return board;
    }
    program::DeviceListings& listings() { return session().listings(); }
};

TEST_F(ListingsTest, DeviceDescriptorIsListedInHexWithoutLeadingZeros) {
    attach();
    // This line must be gone afterwards: the count of 18 below holds only if the listing clears
    // the list before writing.
    session().status().AddStatus(std::string("earlier"));
    listings().GetDeviceDesc();
    const Lines lines = statusLines();
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "Device Descriptor");
    EXPECT_EQ(lines[1], "");
    // Numbers are printed in hex without a prefix: 12 is 18 bytes, the size of a USB device
    // descriptor, 200 is USB 2.0 and 40 is a packet of 64 bytes.
    EXPECT_EQ(lines[2], "Length          12");
    EXPECT_EQ(lines[3], "Descriptor Type 1");
    EXPECT_EQ(lines[4], "Bcd Usb         200");
    EXPECT_EQ(lines[8], "Max Packet Size 40");
    EXPECT_EQ(lines[9], "ID Vendor       4A42");
    EXPECT_EQ(lines[10], "ID Product      3311");
    EXPECT_EQ(lines[15], "Configurations  1");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "Descriptor values are in Hex");
}

TEST_F(ListingsTest, ConfigurationAndEndpointDescriptors) {
    attach();
    listings().GetConfigDesc();
    Lines lines = statusLines();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "Configuration Descriptor");
    EXPECT_EQ(lines[2], "Length 9");
    EXPECT_EQ(lines[5], "Number of Interfaces 1");
    EXPECT_EQ(lines[11], "Descriptor values are in Hex");
    listings().GetEndPointDesc(2);
    lines = statusLines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Endpoint 2 Descriptor");
    EXPECT_EQ(lines[4], "Endpoint Address 2");
    // Hex again: 200 is 512 bytes, the bulk packet size at high speed.
    EXPECT_EQ(lines[6], "MaxPacket Size 200");
    // The board has no descriptor to give for endpoint 9, so the listing shrinks to one failure
    // line without its heading.
    listings().GetEndPointDesc(9);
    EXPECT_EQ(statusLines(), Lines{"Cannot retrieve descriptor"});
}

TEST_F(ListingsTest, StatusBits) {
    // In the device byte bit 0 is self powered and bit 1 is remote wake up, so 3 gives both and 2
    // gives bus powered with wake up on. In the vendor byte bit 1 is the EEPROM and bit 2 is busy,
    // so 6 gives both. A byte of 0 is taken as a failed read and is not decoded.
    const struct {
        uint8_t device, vendor;
        Lines deviceLines, vendorLines;
    } cases[] = {
        {1, 2, {"Device is self powered", "Remote Wake Up is Off", ""}, {"A bootable EEProm is present.", "Device is idle.", ""}},
        {3, 4, {"Device is self powered", "Remote Wake Up is On", ""}, {"No bootable EEProm is present.", "Device is busy.", ""}},
        {2, 6, {"Device is bus powered", "Remote Wake Up is On", ""}, {"A bootable EEProm is present.", "Device is busy.", ""}},
        {0, 0, {"Cannot retrieve status", ""}, {"Cannot retrieve status", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.device));
        simboard::BoardConfig config;
        config.deviceStatus = c.device;
        config.vendorStatus = c.vendor;
        // The fixture lives through the whole loop, so the board of the previous round has to
        // leave the bus before the next one is plugged in.
        bus().clear();
        attach(config);
        listings().GetDeviceStatus();
        EXPECT_EQ(statusLines(), c.deviceLines);
        listings().GetVendorStatus();
        EXPECT_EQ(statusLines(), c.vendorLines);
    }
}

// The simulated board by default reports what a working board does; its settings can still make each
// status read as the failure.
TEST_F(ListingsTest, TheDefaultBoardReportsAWorkingStatusAndZeroSettingsShowTheFailure) {
    const Lines endPoint2 = {"Status of Endpoint 2", "Endpoint is not stalled", "Endpoint FIFO is empty", ""};
    const Lines endPoint6 = {"Status of Endpoint 6", "Endpoint is not stalled", "Endpoint FIFO is empty", ""};
    const Lines failed = {"Cannot retrieve status", ""};
    const struct {
        const char* setting;
        Lines device, ep2, ep6, vendor;
    } cases[] = {
        {"", {"Device is self powered", "Remote Wake Up is Off", ""}, endPoint2, endPoint6,
         {"A bootable EEProm is present.", "Device is idle.", ""}},
        {"0", failed, failed, failed, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each optional stays empty until emplace(), so the row with the empty setting runs on the
        // defaults. The variables are held to the end of the round, and must be set before
        // fromSettings() reads them.
        std::optional<ScopedEnv> settings[3];
        if (*c.setting) {
            settings[0].emplace("JBX_SIM_DEVICE_STATUS", c.setting);
            settings[1].emplace("JBX_SIM_ENDPOINT_STATUS", c.setting);
            settings[2].emplace("JBX_SIM_VENDOR_STATUS", c.setting);
        }
        bus().clear();
        attach(simboard::BoardConfig::fromSettings());
        listings().GetDeviceStatus();
        EXPECT_EQ(statusLines(), c.device);
        listings().GetEndPointStatus(2);
        EXPECT_EQ(statusLines(), c.ep2);
        listings().GetEndPointStatus(6);
        EXPECT_EQ(statusLines(), c.ep6);
        listings().GetVendorStatus();
        EXPECT_EQ(statusLines(), c.vendor);
    }
    // Self powered, as its configuration says.
    listings().GetConfigDesc();
    // C0 has bit 6 set, which means self powered in a USB configuration descriptor. The board
    // still plugged in is the one from the zero row, so a zero status setting leaves this
    // descriptor alone.
    EXPECT_EQ(statusLines().at(8), "Attributes C0");
}

TEST_F(ListingsTest, EndpointStatus) {
    auto board = attach();
    // The high nibble is the packet count, so 0x30 gives 3. 0x05 combines stalled with empty, 0x08
    // is full, and 0x00 counts as a failed read.
    const struct {
        uint8_t status;
        Lines lines;
    } cases[] = {
        {0x30, {"Status of Endpoint 1", "Endpoint is not stalled", "Number of packets in endpoint FIFO: 3", ""}},
        {0x05, {"Status of Endpoint 1", "Endpoint is stalled", "Endpoint FIFO is empty", ""}},
        {0x08, {"Status of Endpoint 1", "Endpoint is not stalled", "Endpoint FIFO is full", ""}},
        {0x00, {"Cannot retrieve status", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.status));
        // The status changes on the attached board without a new attach, because the listing asks
        // the board again on each call.
        board->setEndpointStatus(1, c.status);
        listings().GetEndPointStatus(1);
        EXPECT_EQ(statusLines(), c.lines);
    }
}

TEST_F(ListingsTest, AProductIdWithTheTopBitSetIsAnotherProduct) {
    ScopedEnv product("JBX_USB_PRODUCT_ID", "0xB311");
    simboard::BoardConfig config;
    config.productId = 0xB311;
    plugBoard(config);
    // The variable and the board agree on 0xB311, so the control opens the board, yet the
    // session's attach still refuses it.
    EXPECT_FALSE(session().AttachDevice());
    EXPECT_EQ(statusLines(), Lines{"Device not attached"});
    // The board stays open inside the control, so it can still be listed.
    listings().GetDeviceDesc();
    ASSERT_EQ(statusLines().size(), 18u);
    EXPECT_EQ(statusLines()[10], "ID Product      B311");
}

TEST_F(ListingsTest, FirmwareRevision) {
    simboard::BoardConfig config;
    // The top bit marks the revision as unreleased, the rest of the high byte is major 1, and the
    // low byte FF is minor 255 in decimal.
    config.firmwareRev = 0x81FF;
    attach(config);
    listings().GetFirmwareRevision();
    EXPECT_EQ(statusLines(), Lines{"Firmware Revision 1.255 (Unreleased)"});
}

TEST_F(ListingsTest, WithoutABoardEachListingHasItsFailureLineAfterTheControlsMessage) {
    session().AttachDevice();
    recorder_->clear();
    listings().GetDeviceDesc();
    EXPECT_EQ(statusLines(), Lines{"Cannot retrieve descriptor"});
    listings().GetFirmwareRevision();
    EXPECT_EQ(statusLines(), Lines{"Cannot retrieve revision"});
    listings().GetVendorStatus();
    EXPECT_EQ(statusLines(), (Lines{"Cannot retrieve status", ""}));
    EXPECT_EQ(boxTexts().size(), 3u);  // the control's "not attached" each time
    // Called after the box count, so nothing this call shows can change the three.
    EXPECT_EQ(listings().CheckProductID(), false);  // answered, not refused
}

}  // namespace
}  // namespace jbxtest
