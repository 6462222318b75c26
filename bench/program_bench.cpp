// The status log at every length up to its bound, a 10,000-row script opened and saved, and a script of
// 160,000 rows opened.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <QTemporaryDir>

#include "core/program_ui.h"
#include "core/script_document.h"
#include "core/status_log.h"

namespace {

// One AddStatus on a log that holds `range(0)` lines (30001 included, where the line empties the log).
// The setup of each iteration (refilling the log) is kept out of the figure by timing the call alone.
template <class Setup, class Call>
void timeEach(benchmark::State& state, Setup setup, Call call) {
    for (auto _ : state) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        call();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_AddStatusAtLength(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    program::StatusLog log;
    const std::string line = "Executing command Load Blocks 1-16 on pass 123456";
    const std::vector<QString> fill(size_t(length), QString::fromStdString(line));
    timeEach(state, [&] {
        if (log.lineCount() != length) {
            log.ClearStatus();
            log.appendLines(fill);
        }
    }, [&] { log.AddStatus(line); });
}
BENCHMARK(BM_AddStatusAtLength)->Arg(0)->Arg(15000)->Arg(30000)->Arg(30001)->Iterations(300)->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Filling the log to its bound, one AddStatus a line.
void BM_AddStatus30001Lines(benchmark::State& state) {
    const std::string line = "Load Block 3 done";
    for (auto _ : state) {
        program::StatusLog log;
        for (int i = 0; i < 30001; ++i) log.AddStatus(line);
        benchmark::DoNotOptimize(log.lineCount());
    }
    state.SetItemsProcessed(state.iterations() * 30001);
}
BENCHMARK(BM_AddStatus30001Lines)->Unit(benchmark::kMillisecond);

void BM_ClearStatus30001Lines(benchmark::State& state) {
    program::StatusLog log;
    const std::vector<QString> fill(30001, QString("Load Block 3 done"));
    timeEach(state, [&] { log.appendLines(fill); }, [&] { log.ClearStatus(); });
}
BENCHMARK(BM_ClearStatus30001Lines)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

class SilentUi : public program::ProgramUi {
public:
    int messageBox(const std::string&, const std::string&, uint32_t) override { return ui::IDOK; }
    ui::FileDialogAnswer fileDialog(const ui::FileDialogRequest&) override { return {}; }
    void setBusy(bool) override {}
    void showHelp(const std::string&) override {}
};

// Opening a script of 10,000 rows (5,000 commands with their arguments) into an empty grid and saving it.
void BM_ScriptOpenSave10000Rows(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string source = QDir(dir.path()).filePath("source.txt").toStdString();
    const std::string target = QDir(dir.path()).filePath("target.txt").toStdString();
    {
        program::ProgramState s;
        SilentUi ui;
        program::ScriptDocument script(s, ui);
        for (int i = 0; i < 5000; ++i) {
            script.AddScriptRow(std::string(i % 2 ? "Load" : "Image"), program::kCommandRow);
            script.AddScriptRow(i % 2 ? "Blocks 1-" + std::to_string(i % 16 + 1) : "pictures/frame" + std::to_string(i) + ".bmp",
                                program::kArgumentRow);
        }
        script.Save(source);
    }
    for (auto _ : state) {
        program::ProgramState s;
        SilentUi ui;
        program::ScriptDocument script(s, ui);
        script.OpenScript(source);
        script.Save(target);
        benchmark::DoNotOptimize(script.grid().Rows());
    }
}
BENCHMARK(BM_ScriptOpenSave10000Rows)->Unit(benchmark::kMillisecond);

// Opening a script of 160,000 rows (80,000 commands with their arguments, 1.4 MB) into an empty grid.
void BM_ScriptOpen160000Rows(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string source = QDir(dir.path()).filePath("large.txt").toStdString();
    {
        std::string bytes;
        for (int i = 0; i < 80000; ++i) bytes += i % 2 ? "1Load\r\n2Block " + std::to_string(i % 16 + 1) + "\r\n" : std::string("1Reset\r\n2Global\r\n");
        QFile file(QString::fromStdString(source));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            state.SkipWithError("the script could not be written");
            return;
        }
        state.counters["bytes"] = double(bytes.size());
    }
    for (auto _ : state) {
        program::ProgramState s;
        SilentUi ui;
        program::ScriptDocument script(s, ui);
        script.OpenScript(source);
        if (script.grid().Rows() != 160000) state.SkipWithError("not every row was read");
    }
    state.SetItemsProcessed(state.iterations() * 160000);
}
BENCHMARK(BM_ScriptOpen160000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
