// main() for test programs that drive real libusb against the emulated bus.
#include <gtest/gtest.h>

#include "umockdev_fixture.h"

int main(int argc, char** argv) {
    usbtest::runUnderUmockdev(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // The test bed must exist before the first libusb context: its hot-plug monitor binds to it.
    usbtest::EmulatedBus::instance();
    return RUN_ALL_TESTS();
}
