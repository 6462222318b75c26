/*
 * Programs boards by running the driver in-process: runLoader opens the board's control pipe, puts
 * a bus driver on it, and lets a PnP manager load DriverEntry and start the device, which performs
 * the whole download. It then polls the transport until a programmed board turns up and returns
 * everything in a LoaderRun, which describeRun turns into log lines. PlugInWatcher repeats this on
 * its own thread for boards found by findUnprogrammedBoards. The transport's notices only set a
 * flag under the mutex and wake that thread, so no download runs inside a notice.
 */
#include "loader/plug_in.h"

#include <algorithm>
#include <thread>

#include "base/text.h"
#include "loader/Jbx4700Ldr.h"
#include "usbfn/protocol.h"
#include "wdm/pnp_manager.h"

namespace loader {

namespace {

// Looks once. Boards programmed earlier must not count: with one already at A and the download
// going to B, A is skipped, while B or a new location C is accepted. The location test is needed
// because B itself is in the earlier list, as the unprogrammed board.
std::optional<usbfn::UsbDeviceInfo> programmedBoard(usbfn::UsbTransport& transport, const std::string& location,
                                                    const std::vector<usbfn::UsbDeviceInfo>& before) {
    const uint16_t vendor = board::vendorId(), product = board::productId();
    for (const usbfn::UsbDeviceInfo& info : transport.enumerate()) {
        if (info.vendorId != vendor || info.productId != product) continue;
        bool wasThere = std::any_of(before.begin(), before.end(),
                                    [&](const usbfn::UsbDeviceInfo& b) { return b.location == info.location; });
        if (info.location == location || !wasThere) return info;
    }
    return std::nullopt;
}

std::optional<usbfn::UsbDeviceInfo> waitForBoard(usbfn::UsbTransport& transport, const std::string& location,
                                                 const std::vector<usbfn::UsbDeviceInfo>& before,
                                                 std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto found = programmedBoard(transport, location, before)) return found;
        // Tested after the look, so a timeout of 0 still looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        // A real board needs a moment to leave the bus and enumerate anew.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

std::vector<usbfn::UsbDeviceInfo> findUnprogrammedBoards(usbfn::UsbTransport& transport) {
    const uint16_t vendor = board::loaderVendorId(), product = board::loaderProductId();
    std::vector<usbfn::UsbDeviceInfo> found;
    for (const usbfn::UsbDeviceInfo& info : transport.enumerate())
        if (info.vendorId == vendor && info.productId == product) found.push_back(info);
    return found;
}

LoaderRun runLoader(usbfn::UsbTransport& transport, const usbfn::UsbDeviceInfo& unprogrammed, const LoaderOptions& options) {
    LoaderRun run;
    run.location = unprogrammed.location;
    // Programmed boards already present are told apart from the one that comes back.
    const std::vector<usbfn::UsbDeviceInfo> before = transport.enumerate();
    std::unique_ptr<usbfn::UsbDevice> device;
    // Only vendor requests on the default pipe: whoever holds an interface does not stand in the way.
    run.openStatus = transport.openControlPipe(unprogrammed.location, &device);
    if (!run.opened()) return run;

    // Declared outside the inner scope so that it outlives the PnP manager, whose teardown still
    // sends the removal down to this bus driver.
    wdm::UsbBusDriver bus(std::move(device), unprogrammed.location);
    bus.setCompletion(options.completion);
    {
        wdm::PnpManager system(&DriverEntry, u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Jbx4700Ldr");
        run.startStatus = system.deviceArrived(bus.physicalDevice());
        // The start returns only after the download has ended, so the counts are final here.
        for (const wdm::BusRequest& request : bus.vendorRequests()) {
            ++run.vendorRequests;
            run.failedRequests += !wdm::NT_SUCCESS(request.status);
        }
        // After a failed start no programmed board is expected, so the timeout is not spent.
        if (wdm::NT_SUCCESS(run.startStatus)) run.reappeared = waitForBoard(transport, unprogrammed.location, before, options.reappearTimeout);
        // Leaving this scope removes the stack that the unprogrammed device left, and unloads the driver.
    }
    return run;
}

std::vector<std::string> describeRun(const LoaderRun& run, std::chrono::milliseconds timeout) {
    using base::formatString;
    const char* where = run.location.c_str();
    if (!run.opened())
        return {formatString("the board at %s cannot be opened: %s", where, usbfn::usbStatusName(run.openStatus))};
    if (run.downloadFailed())
        return {
            formatString("the firmware download into the board at %s failed: %s (%zu of %zu vendor requests failed); "
                         "its CPU is left held in reset and the board stays unprogrammed",
                         where, wdm::statusText(run.startStatus).c_str(), run.failedRequests, run.vendorRequests)};
    // Reached only when no vendor request was sent, so the failure came before the download
    // touched the board.
    if (!wdm::NT_SUCCESS(run.startStatus))
        return {formatString("the board at %s did not start: %s", where, wdm::statusText(run.startStatus).c_str())};
    std::vector<std::string> lines;
    // Possible even after a successful start: SetCpuReset ignores the status of its first write. A
    // full download calls it six times, so up to six failures can show here.
    if (run.failedRequests)
        lines.push_back(formatString("%zu of %zu vendor requests to the board at %s failed", run.failedRequests,
                                     run.vendorRequests, where));
    if (run.reappeared)
        lines.push_back(formatString("the board at %s re-appeared with product id 0x%04X",
                                     run.reappeared->location.c_str(), run.reappeared->productId));
    else
        lines.push_back(
            formatString("the board at %s did not come back as a programmed board (id %04x:%04x) within %lld ms", where,
                         board::vendorId(), board::productId(), static_cast<long long>(timeout.count())));
    return lines;
}

PlugInWatcher::PlugInWatcher(std::shared_ptr<usbfn::UsbTransport> transport, LoaderOptions options, Report report,
                             std::chrono::milliseconds poll)
    : transport_(std::move(transport)), options_(options), report_(std::move(report)), poll_(poll) {
    thread_ = std::thread([this] { watch(); });
    // The first look does not depend on this, as look_ starts true; an arrival that precedes the
    // subscription is found by the next poll.
    subscription_ = transport_->subscribe([this](const usbfn::UsbEvent&) { changed(); });
}

PlugInWatcher::~PlugInWatcher() {
    subscription_.reset();
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep. The flag is read only between rounds, so the join waits for every board
        // of the current round.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PlugInWatcher::changed() {
    {
        std::lock_guard lock(mutex_);
        look_ = true;
    }
    wake_.notify_all();
}

void PlugInWatcher::watch() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, poll_, [this] { return look_ || stopping_; });
            if (stopping_) return;
            // Cleared before the look: a change during the enumeration or a download sets it
            // again, and the next wait returns at once.
            look_ = false;
        }
        std::vector<usbfn::UsbDeviceInfo> present = findUnprogrammedBoards(*transport_);
        // Only this thread touches handled_, so it needs no lock. A board that was programmed also
        // drops out here, since its ids no longer match, which frees its location for the next
        // one.
        std::erase_if(handled_, [&](const std::string& location) {
            return std::none_of(present.begin(), present.end(),
                                [&](const usbfn::UsbDeviceInfo& b) { return b.location == location; });
        });
        for (const usbfn::UsbDeviceInfo& unprogrammed : present) {
            // Entered before the run, so a board that fails and stays is not tried again at each
            // poll.
            if (!handled_.insert(unprogrammed.location).second) continue;
            LoaderRun run = runLoader(*transport_, unprogrammed, options_);
            if (report_) report_(run);
        }
    }
}

}  // namespace loader
