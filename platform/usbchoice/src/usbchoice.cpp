#include "usbchoice/usbchoice.h"

#include <cstdlib>
#include <string>

#include "diagnostics/diagnostics.h"
#include "simboard/simboard.h"
#include "usbhost/libusb_transport.h"

namespace usbchoice {

std::shared_ptr<usbfn::UsbTransport> transportFromSetting() {
    const char* raw = std::getenv("JBX_USB_TRANSPORT");
    const std::string setting = raw ? raw : "";
    if (setting == "sim") return simboard::transport();
    if (setting.empty() || setting == "usb") {
        if (auto usb = usbhost::libusbTransport()) return usb;
        diagnostics::say("usbfn: USB cannot be used on this machine; no boards are visible");
        return usbfn::emptyTransport();
    }
    diagnostics::sayf("usbfn: JBX_USB_TRANSPORT: '%s' is neither sim nor usb; no boards are visible",
                      setting.c_str());
    return usbfn::emptyTransport();
}

void install() { usbfn::setTransportChooser(&transportFromSetting); }

std::shared_ptr<usbfn::UsbTransport> chosenTransport() {
    install();
    return usbfn::currentTransport();
}

namespace {
// A host that links the chooser has it in place before its first call of the function driver, and the
// function driver lets go of it before this library and the backends are unloaded.
struct Registration {
    Registration() { install(); }
    ~Registration() { usbfn::setTransportChooser(nullptr); }
} registration;
}  // namespace

}  // namespace usbchoice
