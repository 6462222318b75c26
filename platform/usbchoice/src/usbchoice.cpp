#include "usbchoice/usbchoice.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "usbfn/protocol.h"
#include "simboard/simboard.h"
#include "usbhost/libusb_transport.h"

namespace usbchoice {

namespace {

// A malformed id setting is refused and the default serves; said once for every value it takes.
void refuseMalformedIds() {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex);
        for (const auto& id : board::kIdSettings) {
            const char* text = std::getenv(id.name);
            if (!text || !*text || board::parseId(text)) continue;
            if (!said.insert(std::string(id.name) + "=" + text).second) continue;
            char fallback[8];
            std::snprintf(fallback, sizeof fallback, "0x%04X", id.fallback);
            lines.push_back(std::string("usbfn: ") + id.name + ": '" + text +
                            "' is not a 16-bit hexadecimal id; using the default " + fallback);
        }
    }
    for (const auto& line : lines) diagnostics::say(line);
}

}  // namespace

std::shared_ptr<usbfn::UsbTransport> transportFromSetting() {
    refuseMalformedIds();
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
