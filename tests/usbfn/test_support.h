// Shared pieces of the function driver's tests: environment settings for one test, and a fixture
// with simulated boards on the bus and the simulated transport in use.
#pragma once

#include <gtest/gtest.h>
#include "../support/scoped_env.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "simboard/simboard.h"
#include "usbfn/usbfn.h"

namespace usbfn_test {

using jbxtest::ScopedEnv;

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override {
        simboard::SimBus::instance().clear();
        usbfn::setTransport(simboard::transport());
        baseline_ = usbfn::openHandleCount();
    }
    void TearDown() override {
        usbfn::setCallObserver(nullptr);
        EXPECT_EQ(usbfn::openHandleCount(), baseline_) << "a handle or set was left open";
        simboard::SimBus::instance().clear();
        usbfn::setTransport(nullptr);
    }

    std::shared_ptr<simboard::SimBoard> plugBoard(simboard::BoardConfig config = {}) {
        auto board = std::make_shared<simboard::SimBoard>(config);
        locations_.push_back(simboard::SimBus::instance().plug(board));
        return board;
    }
    std::u16string pathOf(const std::string& location) const {
        return usbfn::interfacePathFor(board::kDefaultVendorId, board::kProductId, location);
    }
    usbfn::UniqueHandle open(const std::u16string& path) {
        return usbfn::UniqueHandle(usbfn::CreateFile(path, usbfn::GENERIC_READ | usbfn::GENERIC_WRITE,
                                                     usbfn::FILE_SHARE_READ | usbfn::FILE_SHARE_WRITE,
                                                     usbfn::OPEN_EXISTING, 0));
    }

    ScopedEnv vendor_{"JBX_USB_VENDOR_ID", nullptr};
    ScopedEnv product_{"JBX_USB_PRODUCT_ID", nullptr};
    ScopedEnv version_{"JBX_DRIVER_VERSION", nullptr};
    std::vector<std::string> locations_;
    size_t baseline_ = 0;
    simboard::FullRequestRecord wholeRecord_;  // the tests compare every request the board received
};

}  // namespace usbfn_test
