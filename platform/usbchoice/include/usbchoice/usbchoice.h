// Which transport a host's function driver speaks through: the setting JBX_USB_TRANSPORT, "sim" for
// the simulated board(s), "usb" or no setting for real USB through libusb. The function driver links
// no backend; hosts (the control module, the loader command, the program) link this chooser, which
// links both.
#pragma once

#include <memory>

#include "usbfn/transport.h"

namespace usbchoice {

// Registers the chooser with the function driver (done when this library is loaded; calling it again
// changes nothing). A transport a test installed with usbfn::setTransport() stays in use.
void install();

// The transport the setting names, made anew from the setting each call (the simulated bus and the
// process's libusb transport are each one object). An unknown setting, or real USB where libusb
// cannot be initialised, gives an empty bus and says why.
std::shared_ptr<usbfn::UsbTransport> transportFromSetting();

// The function driver's transport (usbfn::currentTransport()), with this chooser registered first.
std::shared_ptr<usbfn::UsbTransport> chosenTransport();

}  // namespace usbchoice
