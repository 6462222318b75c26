// Which transport the function driver speaks through: the setting JBX_USB_TRANSPORT, or one a test
// installed.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "simboard/simboard.h"
#include "usbfn/transport.h"
#include "usbhost/libusb_transport.h"

namespace usbfn {
namespace {

// What is left when real USB cannot be reached: a bus with nothing on it.
class EmptyTransport : public UsbTransport {
public:
    std::vector<UsbDeviceInfo> enumerate() override { return {}; }
    UsbStatus open(const std::string&, std::unique_ptr<UsbDevice>*) override { return UsbStatus::NotFound; }
};

std::mutex transportMutex;
std::shared_ptr<UsbTransport> chosen;

std::shared_ptr<UsbTransport> fromSetting() {
    const char* raw = std::getenv("JBX_USB_TRANSPORT");
    const std::string setting = raw ? raw : "";
    if (setting == "sim") return simboard::transport();
    if (setting.empty() || setting == "usb") {
        if (auto usb = usbhost::libusbTransport()) return usb;
        std::fprintf(stderr, "usbfn: USB cannot be used on this machine; no boards are visible\n");
        return std::make_shared<EmptyTransport>();
    }
    std::fprintf(stderr, "usbfn: JBX_USB_TRANSPORT: '%s' is neither sim nor usb; no boards are visible\n",
                 setting.c_str());
    return std::make_shared<EmptyTransport>();
}

}  // namespace

std::shared_ptr<UsbTransport> currentTransport() {
    std::lock_guard lock(transportMutex);
    if (!chosen) chosen = fromSetting();
    return chosen;
}

void setTransport(std::shared_ptr<UsbTransport> transport) {
    std::lock_guard lock(transportMutex);
    chosen = std::move(transport);
}

}  // namespace usbfn
