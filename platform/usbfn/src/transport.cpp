// The transport the function driver speaks through: one installed, or one the host's chooser gives.
#include <mutex>
#include <string>

#include "diagnostics/diagnostics.h"
#include "usbfn/transport.h"

namespace usbfn {
namespace {

// A bus with nothing on it: what is left when no transport can be had.
class EmptyTransport : public UsbTransport {
public:
    std::string name() const override { return "no transport"; }
    std::vector<UsbDeviceInfo> enumerate() override { return {}; }
    UsbStatus open(const std::string&, std::unique_ptr<UsbDevice>*) override { return UsbStatus::NotFound; }
};

// Never destroyed: what they hold may belong to a library unloaded before this one's destructors run.
struct Choice {
    std::mutex mutex;
    std::shared_ptr<UsbTransport> transport;
    bool fromChooser = false;  // the chooser gave it, rather than a setTransport() call
    TransportChooser chooser = nullptr;
};
Choice& choice() {
    static Choice* c = new Choice;
    return *c;
}

}  // namespace

std::shared_ptr<UsbTransport> emptyTransport() {
    static const auto empty = std::make_shared<EmptyTransport>();
    return empty;
}

std::shared_ptr<UsbTransport> currentTransport() {
    Choice& c = choice();
    std::lock_guard lock(c.mutex);
    if (c.transport) return c.transport;
    if (c.chooser) {
        c.transport = c.chooser();
        c.fromChooser = true;
    }
    if (!c.transport) {
        diagnostics::say("usbfn: no USB transport was chosen by this program; no boards are visible");
        c.transport = emptyTransport();
    }
    return c.transport;
}

void setTransport(std::shared_ptr<UsbTransport> transport) {
    Choice& c = choice();
    std::lock_guard lock(c.mutex);
    c.transport = std::move(transport);
    c.fromChooser = false;
}

void setTransportChooser(TransportChooser chooser) {
    Choice& c = choice();
    std::lock_guard lock(c.mutex);
    if (chooser == c.chooser) return;
    // What the previous chooser gave goes with it (its library may be about to be unloaded).
    if (c.fromChooser) c.transport.reset();
    c.fromChooser = false;
    c.chooser = chooser;
}

}  // namespace usbfn
