// Passes per second of the execution engine in counted running with both delays 0, against the simulated
// board and against a control that answers at once (the program's own share): (a) an image of a 1024 x 768
// picture, "Load" and "Blocks 1-3"; (b) "Load Global" then "Reset Global". Beside the board's figures stands
// the USB 2.0 high-speed wire time of what the board received in one pass and the host's share of it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "control_session.h"
#include "core/device_control.h"
#include "run_scripts.h"

namespace {

using namespace program;
using jbxbench::Script;

// Answers every member at once, so that what is left is the program's own time per pass (status lines,
// progress bar, dispatch by command word, block list) without the control and the simulated board.
class InstantControl : public ExecControl {
public:
    std::optional<int16_t> LoadBlock(int16_t) override { return 1; }
    std::optional<int16_t> LoadAndReset(int16_t) override { return 1; }
    std::optional<int16_t> Reset(int16_t) override { return 1; }
    std::optional<int16_t> Clear(int16_t) override { return 1; }
    std::optional<int16_t> ClearAndReset(int16_t) override { return 1; }
    std::optional<int16_t> LoadFrame() override { return 1; }
    std::optional<int16_t> LoadResetFrame() override { return 1; }
    std::optional<int16_t> FloatMirrors() override { return 1; }
    std::optional<int16_t> LoadFrameBuffer(FrameImage&) override { return 1; }
    std::optional<int16_t> LoadImageFileToBuffer(const QString&, FrameImage&, bool) override { return 1; }
    std::optional<bool> ExposeAndReset(int16_t, int16_t) override { return true; }
};

constexpr int kPassesPerRun = 200;

void runScript(benchmark::State& state, const Script& script, bool board) {
    jbxbench::ControlSession session;
    DeviceControl control(session.control);
    InstantControl instant;
    jbxbench::EngineAlone engine(board ? static_cast<ExecControl&>(control) : instant, script);
    // A first run buffers the picture and hands it to the control; the measured runs send blocks only.
    engine.run(1);
    session.board->clearRequests();
    // One pass after the first, as the measured runs make them, is what the wire carries per pass.
    double wireUs = 0;
    if (board) {
        engine.run(1);
        wireUs = jbxbench::wireMicroseconds(*session.board);
        session.board->clearRequests();
    }
    int64_t passes = 0;
    double seconds = 0;
    for (auto _ : state) {
        seconds += engine.run(kPassesPerRun);
        session.board->clearRequests();
        passes += kPassesPerRun;
    }
    const double hostUs = seconds / double(passes) * 1e6;
    state.counters["passes_per_s"] = double(passes) / seconds;
    state.counters["host_us_per_pass"] = hostUs;
    if (board && wireUs > 0) {
        state.counters["wire_us_per_pass"] = wireUs;
        state.counters["host_share_of_wire_%"] = hostUs / wireUs * 100.0;
    }
}

// Argument 1: through the control to the simulated board; 0: the program alone (InstantControl).
void BM_ImageLoadBlocks1to3(benchmark::State& state) {
    runScript(state, jbxbench::imageLoadBlocks1to3(), state.range(0) != 0);
}
BENCHMARK(BM_ImageLoadBlocks1to3)->ArgName("board")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadGlobalResetGlobal(benchmark::State& state) {
    runScript(state, jbxbench::loadGlobalResetGlobal(), state.range(0) != 0);
}
BENCHMARK(BM_LoadGlobalResetGlobal)->ArgName("board")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
