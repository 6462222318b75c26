// The transport chooser: the setting JBX_USB_TRANSPORT picks the simulated bus or real USB, and the
// function driver speaks through what it picked.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "../support/scoped_env.h"
#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"
#include "usbchoice/usbchoice.h"
#include "usbfn/usbfn.h"

namespace {

using jbxtest::ScopedEnv;
using namespace usbfn;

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
        EXPECT_NE(chosen, simboard::transport());
        EXPECT_TRUE(chosen);
    }
    {
        ScopedEnv setting("JBX_USB_TRANSPORT", "serial");
        usbfn::setTransport(nullptr);
        diagnostics::Capture said;
        EXPECT_TRUE(usbchoice::chosenTransport()->enumerate().empty());
        EXPECT_EQ(said.linesWith("JBX_USB_TRANSPORT: 'serial' is neither sim nor usb").size(), 1u);
    }
    usbfn::setTransport(nullptr);
}

TEST(TraceSetting, SimulatedBoardsWriteWhatTheyReceived) {
    char name[] = "/tmp/usbfn-trace-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        ScopedEnv transport("JBX_USB_TRANSPORT", "sim");
        ScopedEnv boards("JBX_SIM_BOARDS", "2");
        ScopedEnv trace("JBX_SIM_TRACE", name);
        simboard::SimBus::instance().reset();
        usbfn::setTransport(nullptr);
        usbchoice::install();
        const auto second = interfacePathFor(board::vendorId(), board::productId(), "sim-2");
        UniqueHandle device(CreateFile(second, GENERIC_READ | GENERIC_WRITE, 3, OPEN_EXISTING, 0));
        ASSERT_TRUE(device.valid());
        uint8_t packet[2] = {board::CmdGetSpeedMode, 0};
        ASSERT_TRUE(DeviceIoControl(device.get(), IoctlVendorRead, packet, 2, packet, 2, nullptr));
        ASSERT_TRUE(DeviceIoControl(device.get(), IoctlReboot, nullptr, 0, nullptr, 0, nullptr));
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        const std::vector<std::string> expected = {
            "sim-2 vendor in 0x86 CmdGetSpeedMode value 0x0000 index 2 length 2 reply 01 00 -> OK",
            "sim-2 reset -> OK",
        };
        EXPECT_EQ(lines, expected);
    }
    simboard::SimBus::instance().clear();
    usbfn::setTransport(nullptr);
    std::remove(name);
}

}  // namespace
