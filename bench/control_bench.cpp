// Host time of the frame commands, invoked late-bound through the dispatch interface against the
// simulated board, as the operator program calls them.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "automation/dispatch.h"
#include "automation/registry.h"
#include "simboard/simboard.h"
#include "ui/messagebox.h"
#include "usbfn/transport.h"

using namespace automation;

namespace {

struct Session {
    Session() {
        std::string registry = "/tmp/jbx-bench-" + std::to_string(getpid()) + ".reg";
        setenv("JBX_CLASS_REGISTRY", registry.c_str(), 1);
        void* module = dlopen(JBX_CTRL_MODULE, RTLD_NOW);
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
        reg();
        board = std::make_shared<simboard::SimBoard>();
        simboard::SimBus::instance().clear();
        simboard::SimBus::instance().plug(board);
        usbfn::setTransport(simboard::transport());
        CoCreateInstance(guidOf("{3F5D1418-3DE0-437A-A834-28E5314D326E}"), nullptr, IID_IDispatch,
                         control.putVoid());
        std::vector<Variant> none;
        Variant r;
        dispatchCall(control.get(), 10, InvokeKind::Method, none, &r);  // GetDevice
        unlink(registry.c_str());
    }
    ComPtr<IDispatch> control;
    std::shared_ptr<simboard::SimBoard> board;
    ui::ScopedMessageRecorder boxes;
};

Session& session() {
    static Session s;
    return s;
}

void run(benchmark::State& state, DISPID id, std::vector<Variant> args, int64_t bytes) {
    Session& s = session();
    Variant result;
    int64_t calls = 0;
    for (auto _ : state) {
        std::vector<Variant> a = args;
        dispatchCall(s.control.get(), id, InvokeKind::Method, a, &result);
        if (result.iVal() != 1) state.SkipWithError("the command failed");
        if (++calls % 64 == 0) s.board->clearRequests();  // keep the board's log from growing without bound
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_LoadFrame(benchmark::State& state) { run(state, 21, {}, 98304); }
void BM_LoadBlock(benchmark::State& state) { run(state, 3, {Variant::i2(3)}, 6144); }

}  // namespace

// Targets: at most 90 us per LoadFrame and 6 us per LoadBlock (5% of the USB 2.0 wire time).
BENCHMARK(BM_LoadFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
