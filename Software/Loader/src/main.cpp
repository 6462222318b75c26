// jbx4700-loader: runs the firmware loader driver for the unprogrammed boards present, as the system does
// when one is plugged in (udev starts it: 70-jbx4700-loader.rules), or keeps watching for them with
// --wait. The transport is the setting JBX_USB_TRANSPORT: "sim" for the simulated board, "usb" or
// nothing for real USB.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/Jbx4700Ldr.h"
#include "loader/plug_in.h"
#include "usbchoice/usbchoice.h"
#include "usbfn/protocol.h"
#include "usbfn/transport.h"

namespace {

void usage(FILE* to) {
    std::fprintf(to,
                 "usage: jbx4700-loader [--location LOCATION] [--timeout MILLISECONDS] [--wait] [--version]\n"
                 "Downloads the firmware into every unprogrammed board present (vendor id JBX_LOADER_VENDOR_ID,\n"
                 "product id JBX_LOADER_PRODUCT_ID), or only into the one at LOCATION, and waits until each\n"
                 "has come back as a programmed board (default 5000 ms). With --wait it goes on programming\n"
                 "every unprogrammed board that is plugged in, until it is interrupted.\n");
}

bool parseTimeout(const char* text, long* milliseconds) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 600000) return false;
    *milliseconds = value;
    return true;
}

// The run's lines, on standard output for a board that came back and on standard error otherwise; true
// when the board came back programmed.
bool report(const loader::LoaderRun& run, long timeout) {
    const bool succeeded = run.succeeded();
    const std::vector<std::string> lines = loader::describeRun(run, std::chrono::milliseconds(timeout));
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only the closing line of a success is news; every other line is a warning or the failure.
        FILE* to = succeeded && i + 1 == lines.size() ? stdout : stderr;
        std::fprintf(to, "jbx4700-loader: %s\n", lines[i].c_str());
    }
    std::fflush(stdout);
    return succeeded;
}

// Programs what appears until SIGINT or SIGTERM.
int watch(const std::shared_ptr<usbfn::UsbTransport>& transport, const loader::LoaderOptions& options, long timeout) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the watcher's thread starts, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::printf("jbx4700-loader: waiting for unprogrammed boards (vendor id 0x%04X, product id 0x%04X)\n",
                board::loaderVendorId(), board::loaderProductId());
    std::fflush(stdout);
    {
        loader::PlugInWatcher watcher(transport, options, [timeout](const loader::LoaderRun& run) { report(run, timeout); });
        int signal = 0;
        sigwait(&stop, &signal);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string location;
    long timeout = 5000;
    bool wait = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--version") {
            namespace v = loader::version;
            std::printf("jbx4700-loader " JBX_SYSTEM_VERSION ", driver %s %s (%s %u.%u.%u.%u%s)\n", v::ProductName, v::ProductVersion, v::OriginalFilename,
                        v::FixedFileVersion[0], v::FixedFileVersion[1], v::FixedFileVersion[2],
                        v::FixedFileVersion[3], v::PreRelease ? ", pre-release" : "");
            return 0;
        }
        if (arg == "--wait") {
            wait = true;
            continue;
        }
        if ((arg == "--location" || arg == "--timeout") && i + 1 < argc) {
            const char* value = argv[++i];
            if (arg == "--location") {
                location = value;  // only compared with the locations the transport lists
            } else if (!parseTimeout(value, &timeout)) {
                std::fprintf(stderr, "jbx4700-loader: --timeout '%s' is not 0 to 600000 milliseconds\n", value);
                return 64;
            }
            continue;
        }
        std::fprintf(stderr, "jbx4700-loader: unknown argument '%s'\n", arg.c_str());
        usage(stderr);
        return 64;
    }
    if (wait && !location.empty()) {
        std::fprintf(stderr, "jbx4700-loader: --wait watches every location; it takes no --location\n");
        return 64;
    }

    std::shared_ptr<usbfn::UsbTransport> transport = usbchoice::chosenTransport();
    if (!transport) {
        std::fprintf(stderr, "jbx4700-loader: no USB transport is available\n");
        return 1;
    }
    loader::LoaderOptions options;
    options.reappearTimeout = std::chrono::milliseconds(timeout);
    if (wait) return watch(transport, options, timeout);

    std::vector<usbfn::UsbDeviceInfo> boards = loader::findUnprogrammedBoards(*transport);
    if (!location.empty()) {
        std::erase_if(boards, [&](const usbfn::UsbDeviceInfo& b) { return b.location != location; });
    }
    if (boards.empty()) {
        std::fprintf(stderr, "jbx4700-loader: no unprogrammed board (vendor id 0x%04X, product id 0x%04X) is present%s%s\n",
                     board::loaderVendorId(), board::loaderProductId(), location.empty() ? "" : " at ",
                     location.c_str());
        return 1;
    }
    int failures = 0;
    for (const usbfn::UsbDeviceInfo& unprogrammed : boards) {
        std::printf("jbx4700-loader: downloading the firmware into the board at %s (id %04x:%04x)\n",
                    unprogrammed.location.c_str(), unprogrammed.vendorId, unprogrammed.productId);
        std::fflush(stdout);
        failures += !report(loader::runLoader(*transport, unprogrammed, options), timeout);
    }
    return failures ? 2 : 0;
}
