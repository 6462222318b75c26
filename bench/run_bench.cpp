// Passes per second of the execution engine in counted running with both delays 0, against the simulated
// board and against a control that answers at once (the program's own share): (a) an image of a 1024 x 768 picture, "Load" and "Blocks 1-3"; (b) "Load Global" then "Reset
// Global". Beside the board's figures stands the USB 2.0 high-speed wire time of what the board received
// in one pass (about 53 MB/s of bulk payload, every command at least one 125 us microframe) and the
// host's share of it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

#include "control_session.h"
#include "core/device_control.h"
#include "core/execution_engine.h"

namespace {

using namespace program;

class SilentHost : public ExecHost {
public:
    void EnableMenuToolbar(bool) override {}
    void messageBox(const QString&, const QString&, uint32_t) override {}
    void showRow(int) override {}
    void toolbarValuesChanged() override {}
    void progressChanged() override {}
};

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

struct Script {
    std::vector<std::pair<bool, QString>> rows;  // command row?, text
};

// The wire time of what the board received: every vendor command at least one microframe, the bulk
// payload at about 53 MB/s.
double wireMicroseconds(const simboard::SimBoard& board) {
    int commands = 0;
    double bytes = 0;
    for (const simboard::Request& r : board.requests()) {
        if (r.kind == simboard::Request::Kind::BulkOut) bytes += double(r.data.size());
        if (r.kind == simboard::Request::Kind::Control && (r.setup.bmRequestType & 0xE0) == 0x40) ++commands;
    }
    return commands * 125.0 + bytes / 53e6 * 1e6;
}

void runScript(benchmark::State& state, const Script& script, bool board) {
    jbxbench::ControlSession session;
    DeviceControl control(session.control);
    InstantControl instant;
    ExecControl& exec = board ? static_cast<ExecControl&>(control) : instant;
    ProgramState programState;
    programState.m_bDeviceAttached = true;
    RunSettings settings;
    settings.g_bContinuous = false;
    settings.g_iIterations = 200;
    StatusLog status;
    ScriptGrid grid;
    for (const auto& [command, text] : script.rows) {
        grid.AddItem(text);
        if (command) {
            grid.setIsSubtotal(grid.Rows() - 1, true, 0);
            grid.setCellFontBold(grid.Rows() - 1, grid.Rows() - 1, true);
            ++programState.g_iCommandCount;
        }
    }
    SilentHost host;
    ExecutionEngine engine(exec, status, grid, programState, settings, host);
    // A first run buffers the picture and hands it to the control; the measured runs send blocks only.
    const auto run = [&] {
        QEventLoop loop;
        QObject::connect(&engine, &ExecutionEngine::runFinished, &loop, &QEventLoop::quit);
        engine.StartExecution(false);
        if (engine.isRunning()) loop.exec();
        session.board->clearRequests();
    };
    run();
    // One pass after the first, as the measured runs make them, is what the wire carries per pass.
    double wireUs = 0;
    if (board) {
        settings.g_iIterations = 1;
        engine.StartExecution(false);
        if (engine.isRunning()) {
            QEventLoop loop;
            QObject::connect(&engine, &ExecutionEngine::runFinished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        wireUs = wireMicroseconds(*session.board);
        session.board->clearRequests();
        settings.g_iIterations = 200;
    }
    int64_t passes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        passes += settings.g_iIterations;
    }
    const double hostUs = seconds / double(passes) * 1e6;
    state.counters["passes_per_s"] = double(passes) / seconds;
    state.counters["host_us_per_pass"] = hostUs;
    if (board && wireUs > 0) {
        state.counters["wire_us_per_pass"] = wireUs;
        state.counters["host_share_of_wire_%"] = hostUs / wireUs * 100.0;
    }
}

QString picturePath() {
    static QTemporaryDir dir;
    const QString path = dir.filePath("bench.bmp");
    if (!QFile::exists(path)) {
        QImage image(1024, 768, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(path, "BMP");
    }
    return path;
}

// Argument 1: through the control to the simulated board; 0: the program alone (InstantControl).
void BM_ImageLoadBlocks1to3(benchmark::State& state) {
    runScript(state, {{{true, "Image"}, {false, picturePath()}, {true, "Load"}, {false, "Blocks 1-3"}}},
              state.range(0) != 0);
}
BENCHMARK(BM_ImageLoadBlocks1to3)->ArgName("board")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadGlobalResetGlobal(benchmark::State& state) {
    runScript(state, {{{true, "Load"}, {false, "Global"}, {true, "Reset"}, {false, "Global"}}},
              state.range(0) != 0);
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
