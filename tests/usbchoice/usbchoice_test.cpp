// The transport chooser: the setting JBX_USB_TRANSPORT picks the simulated bus or real USB, and the
// function driver speaks through what it picked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "../support/temp_dir.h"
#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"
#include "usbchoice/usbchoice.h"
#include "usbfn/protocol.h"
#include "usbfn/usbfn.h"

namespace {

using jbxtest::ScopedEnv;
using namespace usbfn;

// Sets JBX_ variables for one scope and checks what the transport chooser and the id parser make
// of them. The transport tests clear the driver's transport before they choose, and clear it again
// at the end so that later tests start with none. The trace test goes the whole way: settings, bus
// reset, install, an opened board, two calls, and the trace file they leave. The id tests check
// the parser alone and then the warnings given when malformed settings are read.
TEST(TransportSetting, ChoosesTheSimulatedBoardOrRealUsb) {
    {
        ScopedEnv setting("JBX_USB_TRANSPORT", "sim");
        usbfn::setTransport(nullptr);
        EXPECT_EQ(usbchoice::chosenTransport(), simboard::transport());
    }
    {
        ScopedEnv setting("JBX_USB_TRANSPORT", "usb");
        usbfn::setTransport(nullptr);
        const auto chosen = usbchoice::chosenTransport();
        // Asks just for a transport other than the simulated one and lists no devices on it, so
        // the test doesn't depend on what is plugged into the machine.
        EXPECT_NE(chosen, simboard::transport());
        EXPECT_TRUE(chosen);
    }
    {
        ScopedEnv setting("JBX_USB_TRANSPORT", "serial");
        usbfn::setTransport(nullptr);
        diagnostics::Capture said;
        // An unknown value still yields a transport object, which can be used without a null check
        // and finds no boards.
        EXPECT_TRUE(usbchoice::chosenTransport()->enumerate().empty());
        EXPECT_EQ(said.linesWith("JBX_USB_TRANSPORT: 'serial' is neither sim nor usb").size(), 1u);
    }
    usbfn::setTransport(nullptr);
}

TEST(TraceSetting, SimulatedBoardsWriteWhatTheyReceived) {
    const jbxtest::TempDir dir("usbfn-trace");
    const std::string name = dir.file("trace.log");
    {
        ScopedEnv transport("JBX_USB_TRANSPORT", "sim");
        // Two boards are needed because the test opens sim-2; the trace lines then show that the
        // board's own name is used.
        ScopedEnv boards("JBX_SIM_BOARDS", "2");
        ScopedEnv trace("JBX_SIM_TRACE", name.c_str());
        simboard::SimBus::instance().reset();
        usbfn::setTransport(nullptr);
        usbchoice::install();
        const auto second = interfacePathFor(board::vendorId(), board::productId(), "sim-2");
        UniqueHandle device(CreateFile(second, GENERIC_READ | GENERIC_WRITE, 3, OPEN_EXISTING, 0));
        ASSERT_TRUE(device.valid());
        // The two-byte packet gives index 2 and length 2 in the trace, and the reply 01 00 is
        // written back into the same buffer.
        uint8_t packet[2] = {board::CmdGetSpeedMode, 0};
        ASSERT_TRUE(DeviceIoControl(device.get(), IoctlVendorRead, packet, 2, packet, 2, nullptr));
        ASSERT_TRUE(DeviceIoControl(device.get(), IoctlReboot, nullptr, 0, nullptr, 0, nullptr));
        // The file is read while the device is still open, so the lines must have reached it by
        // the time the calls return.
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        const std::vector<std::string> expected = {
            "sim-2 vendor in 0x86 CmdGetSpeedMode value 0x0000 index 2 length 2 reply 01 00 -> OK",
            "sim-2 reset -> OK",
        };
        EXPECT_EQ(lines, expected);
    }
    // Takes the boards off the shared bus, where they would otherwise still be for the next test.
    simboard::SimBus::instance().clear();
    usbfn::setTransport(nullptr);
}

// Ids are hexadecimal with or without 0x, as lsusb and udev write them; a malformed id setting is
// refused with one line for each value it takes, and the default serves.
TEST(IdSettings, HexadecimalWithOrWithout0x) {
    struct Case {
        const char* text;
        int id;  // -1: refused
    };
    // One to four digits pass, so "7" is 7, while "12345" is too long for 16 bits and "0x" has no
    // digits. "0x0" is a valid id of zero, not a refusal.
    const Case cases[] = {{"4a42", 0x4A42}, {"0x4A42", 0x4A42}, {"0X3311", 0x3311}, {"1234", 0x1234}, {"7", 7},
                          {"0x0", 0},       {"zz", -1},         {"", -1},           {"0x", -1},       {"12345", -1},
                          {"-1", -1},       {" 4a42", -1},      {"4a42h", -1}};
    for (const auto& c : cases) {
        const auto id = board::parseId(c.text);
        // The value is widened to int so that -1 can stand for a refusal without matching any
        // 16-bit id.
        EXPECT_EQ(id ? int(*id) : -1, c.id) << c.text;
    }
}

TEST(IdSettings, AMalformedIdIsRefusedWithAWarningOnce) {
    ScopedEnv sim("JBX_USB_TRANSPORT", "sim");
    ScopedEnv vendor("JBX_USB_VENDOR_ID", "zz");
    ScopedEnv loader("JBX_LOADER_VENDOR_ID", "0xzz");
    ScopedEnv product("JBX_USB_PRODUCT_ID", "3311");  // well-formed without 0x
    diagnostics::Capture said;
    usbchoice::transportFromSetting();
    // The second call reads the same bad values again and must add no lines to the capture.
    usbchoice::transportFromSetting();
    EXPECT_EQ(said.lines(), (std::vector<std::string>{
                                "usbfn: JBX_USB_VENDOR_ID: 'zz' is not a 16-bit hexadecimal id; using the default 0x4A42",
                                "usbfn: JBX_LOADER_VENDOR_ID: '0xzz' is not a 16-bit hexadecimal id; using the default "
                                "0x4A42",
                            }));
    EXPECT_EQ(board::vendorId(), 0x4A42);
    // 0x3311 is also the id searched for without a setting, so it is the absence of a warning that
    // shows the value was accepted.
    EXPECT_EQ(board::productId(), 0x3311);
    EXPECT_EQ(board::loaderVendorId(), 0x4A42);
}

}  // namespace
