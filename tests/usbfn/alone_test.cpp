// The function driver on its own: linked without either backend, over a transport the test installs,
// and what it says when no board is found.
#include <gtest/gtest.h>
#include "../support/scoped_env.h"

#include <link.h>

#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "usbfn/protocol.h"
#include "usbfn/usbfn.h"

using namespace usbfn;

namespace {

using jbxtest::ScopedEnv;

// Records the control requests it is sent and answers every one.
class RecordingDevice : public UsbDevice {
public:
    // The log belongs to the transport that opened the device, so that transport has to outlive
    // it.
    explicit RecordingDevice(std::vector<uint8_t>* requests) : requests_(requests) {}
    // Keeps the request code and leaves the data buffer untouched. The count reported is the full
    // wLength, so the driver sees a complete transfer.
    UsbStatus controlTransfer(const SetupPacket& setup, uint8_t*, size_t* transferred) override {
        requests_->push_back(setup.bRequest);
        if (transferred) *transferred = setup.wLength;
        return UsbStatus::Ok;
    }
    UsbStatus bulkOut(uint8_t, const uint8_t*, size_t length, size_t* transferred) override {
        if (transferred) *transferred = length;
        return UsbStatus::Ok;
    }
    UsbStatus clearHalt(uint8_t) override { return UsbStatus::Ok; }
    UsbStatus abortEndpoint(uint8_t) override { return UsbStatus::Ok; }
    UsbStatus resetDevice() override { return UsbStatus::Ok; }
    bool attached() override { return true; }

private:
    std::vector<uint8_t>* requests_;
};

class TestTransport : public UsbTransport {
public:
    std::string name() const override { return "the test's bus"; }
    std::vector<UsbDeviceInfo> enumerate() override { return present; }
    // Looks the location up in present at the moment of opening. Each open makes a new device, but
    // all of them write to the transport's one request log; on NotFound the caller's pointer is
    // left as it was.
    UsbStatus open(const std::string& location, std::unique_ptr<UsbDevice>* device) override {
        for (const auto& info : present)
            if (info.location == location) {
                *device = std::make_unique<RecordingDevice>(&requests);
                return UsbStatus::Ok;
            }
        return UsbStatus::NotFound;
    }
    // Public so that a test can change what is on the bus between two looks without installing
    // another transport.
    std::vector<UsbDeviceInfo> present;
    std::vector<uint8_t> requests;
};

std::vector<std::string> loadedLibraries() {
    std::vector<std::string> names;
    // dl_iterate_phdr takes a plain function pointer, so the lambda can't capture and gets the
    // vector through the void pointer. Returning 0 keeps the walk going; entries with an empty
    // name, such as the main program, are skipped.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// Makes a new set at each call, so every call is a fresh look at the bus. The counter doubles as
// the index: with one board, index 0 succeeds, index 1 is refused, and the result is 1.
size_t boardsListed() {
    UniqueDevInfo set(SetupDiGetClassDevs(&DeviceInterfaceClassGuid, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    size_t n = 0;
    DeviceInterfaceData data;
    while (SetupDiEnumDeviceInterfaces(set.get(), &DeviceInterfaceClassGuid, static_cast<uint32_t>(n), &data)) ++n;
    return n;
}

// The driver holds its transport globally, so it is installed before each test and removed after
// it. The settings are held at null meanwhile, which keeps the ids in paths and messages at their
// defaults whatever the caller's environment says.
class AloneTest : public ::testing::Test {
protected:
    void SetUp() override { setTransport(transport); }
    void TearDown() override { setTransport(nullptr); }
    // Shared with the driver, so the test can still alter present and read requests after
    // installing it.
    std::shared_ptr<TestTransport> transport = std::make_shared<TestTransport>();
    ScopedEnv vendor_{"JBX_USB_VENDOR_ID", nullptr};
    ScopedEnv product_{"JBX_USB_PRODUCT_ID", nullptr};
    ScopedEnv loaderVendor_{"JBX_LOADER_VENDOR_ID", nullptr};
    ScopedEnv loaderProduct_{"JBX_LOADER_PRODUCT_ID", nullptr};
    ScopedEnv choice_{"JBX_USB_TRANSPORT", nullptr};
};

TEST_F(AloneTest, TheDriverWorksOverAnInstalledTransportWithNoBackendLoaded) {
    transport->present = {{"test-1", board::kDefaultVendorId, board::kProductId}};
    ASSERT_EQ(boardsListed(), 1u);
    UniqueHandle device(CreateFile(interfacePathFor(board::kDefaultVendorId, board::kProductId, "test-1"),
                                   GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    ASSERT_TRUE(device.valid());
    uint8_t packet[3] = {board::CmdFloatMirrors, 0, 0};
    uint32_t returned = 0;
    EXPECT_TRUE(DeviceIoControl(device.get(), IoctlVendorWrite, packet, 3, packet, 3, &returned));
    // The packet's first byte arrives as the request code, and opening the board has sent no
    // control request of its own.
    EXPECT_EQ(transport->requests, std::vector<uint8_t>{board::CmdFloatMirrors});

    // Checks how the program is linked rather than what it does: a new dependency on a backend's
    // shared library fails here. A backend linked in statically would not appear in this list.
    for (const std::string& name : loadedLibraries()) {
        EXPECT_EQ(name.find("simboard"), std::string::npos) << name;
        EXPECT_EQ(name.find("usbhost"), std::string::npos) << name;
        EXPECT_EQ(name.find("libusb"), std::string::npos) << name;
    }
}

TEST_F(AloneTest, NoBoardFoundSaysOnceWhatWasSearchedAndWhatMayStandInTheWay) {
    struct Case {
        const char* name;
        std::vector<UsbDeviceInfo> present;
        const char* setting;
        std::string expected;
    };
    const std::string searched = "usbfn: no board found on the test's bus (vendor id 0x4A42, product id 0x3311)";
    const std::string simHint = "; JBX_USB_TRANSPORT=sim selects the simulated board";
    // The text is built up in a fixed order: what was searched, then an unprogrammed board if
    // there is one, then the hint about the simulated board. The hint is dropped when the setting
    // already says sim.
    const Case cases[] = {
        {"empty bus", {}, nullptr, searched + simHint},
        {"another device", {{"test-1", 0x1234, 0x0001}}, nullptr, searched + simHint},
        {"unprogrammed board",
         {{"test-2", board::kDefaultLoaderVendorId, board::kDefaultLoaderProductId}},
         nullptr,
         searched + "; an unprogrammed board is present at test-2 (vendor id 0x4A42, product id 0x3300): run "
                    "jbx4700-loader to program it" + simHint},
        {"on the simulated bus", {}, "sim", searched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv setting("JBX_USB_TRANSPORT", c.setting);
        // A board seen in between makes the next miss worth saying again.
        transport->present = {{"test-9", board::kDefaultVendorId, board::kProductId}};
        boardsListed();
        transport->present = c.present;
        // Starts after the look that found a board, so its lines can come only from the two empty
        // looks below.
        diagnostics::Capture said;
        EXPECT_EQ(boardsListed(), 0u);
        EXPECT_EQ(boardsListed(), 0u);  // said once, not at every look
        EXPECT_EQ(said.lines(), std::vector<std::string>{c.expected});
    }
}

TEST(AloneWithoutTransport, AProgramThatChoseNoTransportSeesNoBoardsAndIsToldSo) {
    setTransport(nullptr);
    diagnostics::Capture said;
    // With no transport at all, enumeration still works and gives an empty list instead of
    // failing.
    EXPECT_EQ(boardsListed(), 0u);
    EXPECT_EQ(said.linesWith("no USB transport was chosen").size(), 1u) << said.text();
    setTransport(nullptr);
}

}  // namespace
