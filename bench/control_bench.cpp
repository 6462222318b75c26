// Host time of the frame commands, invoked late-bound through the dispatch interface against the
// simulated board, as the operator program calls them.
#include <benchmark/benchmark.h>

#include "control_session.h"

using namespace automation;

namespace {

jbxbench::ControlSession& session() {
    static jbxbench::ControlSession s;
    return s;
}

void run(benchmark::State& state, DISPID id, std::vector<Variant> args, int64_t bytes) {
    auto& s = session();
    if (!s.control) {
        state.SkipWithError("the control could not be created");
        return;
    }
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

void BM_LoadFrame(benchmark::State& state) { run(state, jbx::dispidLoadFrame, {}, jbx::kFrameBufferBytes); }
void BM_LoadBlock(benchmark::State& state) { run(state, jbx::dispidLoadBlock, {Variant::i2(3)}, 6144); }

}  // namespace

// Targets: at most 90 us per LoadFrame and 6 us per LoadBlock (5% of the USB 2.0 wire time).
BENCHMARK(BM_LoadFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
