// DownloadCode of the largest firmware image (32,767 bytes) against the simulated board, invoked
// late-bound as the operator program invokes it, with the version question answered Yes by the
// recorder and the progress dialog recorded. One command exchange per byte written and per byte read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "control_session.h"
#include "ui/dialog_gateway.h"

using namespace automation;

namespace {

constexpr int kImageBytes = 32767;
constexpr DISPID kDownloadCode = jbx::dispidDownloadCode;
constexpr DISPID kVerifyFirmware = jbx::dispidVerifyFirmware;

struct Session : jbxbench::ControlSession {
    Session() : ControlSession(firmwareBoard(), ui::IDYES) {
        file = "/tmp/jbx-firmware-bench-" + std::to_string(getpid()) + ".iic";
        std::vector<char> image(kImageBytes);
        for (int i = 0; i < kImageBytes; ++i) image[i] = static_cast<char>(i * 7 + 3);
        image[5] = 0x05;
        image[6] = 0x02;
        std::ofstream(file, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    ~Session() { unlink(file.c_str()); }

    static simboard::BoardConfig firmwareBoard() {
        simboard::BoardConfig config;
        config.firmwareRev = 0x0102;  // asks the question, which the recorder answers Yes
        return config;
    }

    ui::ScopedDialogRecorder dialogs;
    std::string file;
};

Session& session() {
    static Session s;
    return s;
}

// `exchanges` command exchanges per image byte.
void run(benchmark::State& state, DISPID id, int exchanges) {
    Session& s = session();
    if (!s.control) {
        state.SkipWithError("the control could not be created");
        return;
    }
    if (id == kVerifyFirmware) {
        std::vector<uint8_t> image(kImageBytes);
        std::ifstream(s.file, std::ios::binary).read(reinterpret_cast<char*>(image.data()), kImageBytes);
        s.board->setEeprom(image);
    }
    size_t redraws = 0;
    for (auto _ : state) {
        std::vector<Variant> args{Variant::bstr(s.file)};
        Variant result;
        dispatchCall(s.control.get(), id, InvokeKind::Method, args, &result);
        state.PauseTiming();
        if (result.iVal() != 1) state.SkipWithError("the member failed");
        for (const auto& w : s.dialogs->windows()) redraws = std::max(redraws, w.paints.size());
        s.dialogs->clear();
        s.boxes->clear();
        s.board->clearRequests();  // 65,535 requests a download; keep the log from growing
        state.ResumeTiming();
    }
    const double bytes = double(state.iterations()) * kImageBytes;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["per_byte"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_exchange"] =
        benchmark::Counter(bytes * exchanges, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["redraws_per_pass"] = double(redraws);
}

// Write, then read back: two exchanges per byte.
void BM_DownloadCode(benchmark::State& state) { run(state, kDownloadCode, 2); }
void BM_VerifyFirmware(benchmark::State& state) { run(state, kVerifyFirmware, 1); }

}  // namespace

// Targets: at most 5 us of host time per byte and at most 100 progress redraws per pass.
BENCHMARK(BM_DownloadCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyFirmware)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
