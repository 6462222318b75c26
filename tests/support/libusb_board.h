// A board plugged into a port of the emulated USB bus and opened through a libusb transport of its
// own, as most tests of the libusb path begin.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "umockdev_fixture.h"
#include "usbhost/libusb_transport.h"

namespace jbxtest {

struct PluggedBoard {
    std::string location;
    std::shared_ptr<usbfn::UsbTransport> transport;
    std::unique_ptr<usbfn::UsbDevice> device;  // null when it could not be opened (the test fails)
};

inline PluggedBoard plugAndOpen(std::shared_ptr<simboard::SimDevice> board, const std::string& port = "1-3",
                                const usbhost::LibusbOptions& options = {}) {
    PluggedBoard plugged;
    plugged.location = usbtest::EmulatedBus::instance().plug(std::move(board), port);
    EXPECT_EQ(plugged.location, port);
    plugged.transport = usbhost::makeLibusbTransport(options);
    if (!plugged.transport) {
        ADD_FAILURE() << "libusb cannot be initialised";
        return plugged;
    }
    EXPECT_EQ(plugged.transport->open(plugged.location, &plugged.device), usbfn::UsbStatus::Ok) << plugged.location;
    return plugged;
}

}  // namespace jbxtest
