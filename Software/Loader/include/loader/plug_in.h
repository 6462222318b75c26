// Running the loader driver for an unprogrammed board the way the system does when one is plugged in:
// the bus driver's physical device over the transport, the driver loaded, AddDevice, start (which
// downloads the firmware), capabilities and power; then the wait for the board to come back programmed,
// and the removal of the stack that the unprogrammed device leaves behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "usbfn/transport.h"
#include "wdm/usb_bus.h"
#include "wdm/wdm.h"

namespace loader {

struct LoaderOptions {
    // How long the board may take to come back after its CPU is released. The simulated board is back
    // before the download returns; a real one needs a few hundred milliseconds.
    std::chrono::milliseconds reappearTimeout{5000};
    wdm::UsbBusDriver::Completion completion = wdm::UsbBusDriver::Completion::Inline;
};

struct LoaderRun {
    std::string location;  // where the unprogrammed board was
    usbfn::UsbStatus openStatus = usbfn::UsbStatus::Ok;
    wdm::NTSTATUS startStatus = wdm::STATUS_SUCCESS;
    size_t vendorRequests = 0;  // what the driver sent
    size_t failedRequests = 0;
    std::optional<usbfn::UsbDeviceInfo> reappeared;  // the programmed board, when it came back

    bool opened() const { return openStatus == usbfn::UsbStatus::Ok; }
    // The start failed after the download had sent requests: the download broke off, the CPU held.
    bool downloadFailed() const { return opened() && !wdm::NT_SUCCESS(startStatus) && vendorRequests > 0; }
    bool succeeded() const { return opened() && wdm::NT_SUCCESS(startStatus) && reappeared.has_value(); }
};

// What the loader's log says of a run, one line each; `timeout` is the wait for the board to come back.
// The last line tells the outcome; a run that did not succeed says why.
std::vector<std::string> describeRun(const LoaderRun& run, std::chrono::milliseconds timeout);

// Present boards with the loader's vendor and product id (settings JBX_LOADER_VENDOR_ID and
// JBX_LOADER_PRODUCT_ID).
std::vector<usbfn::UsbDeviceInfo> findUnprogrammedBoards(usbfn::UsbTransport& transport);

// Programs one unprogrammed board. It has come back when a board with the programmed ids (settings
// JBX_USB_VENDOR_ID, JBX_USB_PRODUCT_ID) is present at its location, or at one that was not in use before.
LoaderRun runLoader(usbfn::UsbTransport& transport, const usbfn::UsbDeviceInfo& board,
                    const LoaderOptions& options = {});

// Programs each unprogrammed board that appears, once, on a thread of its own: the system's plug-in
// handling. It looks when the transport tells of a device arriving or leaving (its subscription), and
// every `poll` besides, for transports that tell nobody. A board whose download did not bring it
// back is tried again only after the watcher has seen it gone and then back (a look falls between an
// unplug and a plug-in at human speed; changes that come faster are seen as one).
class PlugInWatcher {
public:
    using Report = std::function<void(const LoaderRun&)>;
    PlugInWatcher(std::shared_ptr<usbfn::UsbTransport> transport, LoaderOptions options, Report report,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(500));
    ~PlugInWatcher();  // finishes a download under way, then stops
    PlugInWatcher(const PlugInWatcher&) = delete;
    PlugInWatcher& operator=(const PlugInWatcher&) = delete;

private:
    void changed();
    void watch();

    std::shared_ptr<usbfn::UsbTransport> transport_;
    LoaderOptions options_;
    Report report_;
    std::chrono::milliseconds poll_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool look_ = true;
    bool stopping_ = false;
    std::set<std::string> handled_;  // unprogrammed boards already tried, while they stay
    std::thread thread_;
    std::unique_ptr<usbfn::UsbSubscription> subscription_;  // gone before the thread stops
};

}  // namespace loader
