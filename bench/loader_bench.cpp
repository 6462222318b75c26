// The whole firmware download against the simulated micro-controller: host time per vendor request, with
// the bus driver completing inline and from its own thread (where every request is a thread hand-off).
// The wire needs at least one 125 us microframe per control transfer; host time should stay far below.
#include <benchmark/benchmark.h>

#include "loader/Jbx4700Ldr.h"
#include "simboard/microcontroller.h"
#include "simboard/simboard.h"
#include "wdm/pnp_manager.h"
#include "wdm/usb_bus.h"

namespace {

constexpr double kRequestsPerDownload = 555;

// Plug-in to the end of the start request, each iteration on a fresh unprogrammed board.
void runDownloads(benchmark::State& state, wdm::UsbBusDriver::Completion completion) {
    simboard::SimBus& bus = simboard::SimBus::instance();
    bus.clear();
    size_t requests = 0;
    for (auto _ : state) {
        auto chip = std::make_shared<simboard::Microcontroller>();
        const std::string location = bus.plug(chip);
        std::unique_ptr<usbfn::UsbDevice> handle;
        simboard::transport()->open(location, &handle);
        wdm::UsbBusDriver busDriver(std::move(handle), location);
        busDriver.setCompletion(completion);
        {
            wdm::PnpManager system(&loader::DriverEntry);
            benchmark::DoNotOptimize(system.deviceArrived(busDriver.physicalDevice()));
        }
        requests += chip->requests().size();
        if (!chip->leftBus()) state.SkipWithError("the board did not come back");
        bus.unplug(location);
    }
    bus.clear();
    state.counters["requests"] = benchmark::Counter(double(requests) / double(state.iterations()));
    state.counters["per_request"] =
        benchmark::Counter(double(state.iterations()) * kRequestsPerDownload,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DownloadInline(benchmark::State& state) { runDownloads(state, wdm::UsbBusDriver::Completion::Inline); }
void BM_DownloadWorkerThread(benchmark::State& state) { runDownloads(state, wdm::UsbBusDriver::Completion::Worker); }

BENCHMARK(BM_DownloadInline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DownloadWorkerThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
