// Host time per pass through the visible main window, beside the engine alone and the wire time. The real
// main window (menus, toolbar, progress bar, the three child windows) is shown on the platform Qt was
// started on (scripts/bench runs it under Xvfb, so every repaint reaches an X server) and runs each script
// by its Run button: counted running of 10,000 passes, and continuous running ended by the Stop button after
// 10,000 passes, both delays 0, on the simulated board. The engine alone runs the same counted passes on the
// same board without a window. Printed as host us per pass and share of the pass's wire time, with the
// repaints a second of the status list, the progress bar, the toolbar and the script grid while the passes
// follow one another, and how long after a click on Stop the run's end line was written.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QListView>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "control_session.h"
#include "core/device_control.h"
#include "core/platform_ui.h"
#include "core/session.h"
#include "gui/frm_script.h"
#include "gui/frm_status.h"
#include "gui/mdi_korb.h"
#include "run_scripts.h"

namespace {

using namespace program;
using jbxbench::Script;

constexpr int kPasses = 10000;

// Counts the paint events that reach the widgets it watches, by the group each was given.
enum Watched { StatusList, Progress, Toolbar, ScriptGrid, WatchedCount };
constexpr const char* kWatchedNames[] = {"status list", "progress bar", "toolbar", "script grid"};

class PaintCounter : public QObject {
public:
    void watch(QWidget* w, Watched group) {
        w->installEventFilter(this);
        groups_[w] = group;
    }
    std::array<int, WatchedCount> paints{};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[groups_.at(watched)];
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<QObject*, Watched> groups_;
};

struct WindowRun {
    double seconds = 0;
    int passes = 0;
    std::array<int, WatchedCount> paints{};  // between the first and the last pass
    double steadySeconds = 0;
    double stopToEndMs = -1;  // continuous runs: from the Stop click to the end line
};

class WindowBench {
public:
    explicit WindowBench(const QString& folder) {
        std::string error;
        auto control = DeviceControl::create(&error);
        if (!control) {
            std::fprintf(stderr, "window_bench: %s\n", error.c_str());
            std::exit(1);
        }
        session_ = std::make_unique<Session>(std::move(control), ui_, folder.toStdString());
        window_ = std::make_unique<MDI_KORB>(*session_, StartupOptions{1});
        window_->MDIForm_Load();
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get())) std::fprintf(stderr, "window_bench: window not exposed\n");
        counter_.watch(window_->status().lstStatus()->viewport(), StatusList);
        counter_.watch(window_->ProgressBar(), Progress);
        counter_.watch(window_->Toolbar1(), Toolbar);
        for (int i = 1; i <= 15; ++i)
            if (QToolButton* b = window_->button(i)) counter_.watch(b, Toolbar);
        counter_.watch(window_->script().VSFlexGrid1()->viewport(), ScriptGrid);
    }

    void load(const Script& script) {
        ScriptDocument& doc = window_->session().script();
        doc.SetModified(3);  // nothing to ask
        window_->session().NewDocument(kScriptDocument);
        for (const auto& [command, text] : script.rows)
            doc.AddScriptRow(text, command ? kCommandRow : kArgumentRow);
    }

    // Counted running of `passes` passes by the Run button.
    WindowRun counted(int passes) {
        RunSettings& s = window_->session().runSettings();
        s.g_bContinuous = false;
        s.g_iIterations = int16_t(passes);
        return run(passes, false);
    }

    // Continuous running, ended by the Stop button once `passes` passes have begun.
    WindowRun continuous(int passes) {
        window_->session().runSettings().g_bContinuous = true;
        return run(passes, true);
    }

private:
    ExecutionEngine& engine() {
        return session_->engine();
    }

    WindowRun run(int passes, bool stopByButton) {
        QEventLoop loop;
        QElapsedTimer clock, sinceStop;
        WindowRun result;
        bool stopped = false;
        QElapsedTimer steady;
        const auto passDone = QObject::connect(&engine(), &ExecutionEngine::passExecuted, [&](int32_t pass) {
            result.passes = pass;
            // Repaints are counted between the first and the last pass, without the run's start and end.
            if (pass == 1) {
                counter_.paints = {};
                steady.start();
            } else if (pass == passes) {
                result.paints = counter_.paints;
                result.steadySeconds = double(steady.nsecsElapsed()) / 1e9;
            }
            if (stopByButton && pass == passes && !stopped) {
                stopped = true;
                // The click arrives as the user's would, from the event loop between commands.
                QTimer::singleShot(0, window_.get(), [&] {
                    sinceStop.start();
                    window_->buttonByKey("stop")->click();
                });
            }
        });
        const auto end = QObject::connect(&engine(), &ExecutionEngine::runFinished, [&] {
            if (stopped) result.stopToEndMs = double(sinceStop.nsecsElapsed()) / 1e6;
            loop.quit();
        });
        clock.start();
        window_->buttonByKey("run")->click();
        loop.exec();
        result.seconds = double(clock.nsecsElapsed()) / 1e9;
        QObject::disconnect(passDone);
        QObject::disconnect(end);
        QCoreApplication::processEvents();  // the repaints of the end
        return result;
    }

    PlatformUi ui_;
    std::unique_ptr<Session> session_;  // outlives the window that shows it
    std::unique_ptr<MDI_KORB> window_;
    PaintCounter counter_;
};

// Each figure is the median of the rounds; the engine alone and the window take turns, so that the load of
// the machine weighs on both alike.
constexpr int kRounds = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> us, stopMs;
    std::array<int, WatchedCount> paints{};
    double seconds = 0;
    void add(const WindowRun& r) {
        us.push_back(r.seconds / r.passes * 1e6);
        if (r.stopToEndMs >= 0) stopMs.push_back(r.stopToEndMs);
        for (size_t g = 0; g < paints.size(); ++g) paints[g] += r.paints[g];
        seconds += r.steadySeconds;
    }
};

void report(const char* name, double wireUs, const std::vector<double>& engine, const Figures& counted,
            const Figures& cont) {
    const double engineUs = median(engine);
    std::printf("%s\n", name);
    std::printf("  wire time per pass                 %9.1f us\n", wireUs);
    std::printf("  engine alone, counted              %9.1f us/pass  %5.1f %% of wire\n", engineUs,
                engineUs / wireUs * 100);
    for (const auto& [label, f] : {std::pair<const char*, const Figures&>{"window, counted", counted},
                                   {"window, continuous + Stop", cont}}) {
        const double us = median(f.us);
        std::printf("  %-34s %9.1f us/pass  %5.1f %% of wire  %5.2f x engine\n", label, us, us / wireUs * 100,
                    us / engineUs);
        std::printf("    repaints a second:");
        for (size_t g = 0; g < f.paints.size(); ++g) std::printf(" %s %.0f", kWatchedNames[g], f.paints[g] / f.seconds);
        std::printf("\n");
    }
    std::printf("  Stop click to end line             %9.2f ms (longest %.2f ms)\n", median(cont.stopMs),
                *std::max_element(cont.stopMs.begin(), cont.stopMs.end()));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    jbxbench::PrivateRegistry registry;
    auto board = jbxbench::plugBoard();
    ui::ScopedMessageRecorder boxes;
    QTemporaryDir folder;
    std::printf("platform %s, %d passes per run, delays 0\n", qPrintable(QGuiApplication::platformName()), kPasses);

    // The engine alone on its own control, opened on the same board.
    std::string error;
    auto engineControl = DeviceControl::create(&error);
    if (!engineControl || engineControl->GetDevice() != 1) {
        std::fprintf(stderr, "window_bench: no control on the board %s\n", error.c_str());
        return 1;
    }
    WindowBench window(folder.path());

    const std::pair<const char*, Script> scripts[] = {
        {"Image 1024 x 768, Load, Blocks 1-3", jbxbench::imageLoadBlocks1to3()},
        {"Load, Block 1", jbxbench::loadBlock1()},
        {"Load Global, Reset Global", jbxbench::loadGlobalResetGlobal()},
    };
    for (const auto& [name, script] : scripts) {
        jbxbench::EngineAlone engine(*engineControl, script);
        engine.run(1);  // buffers the picture
        board->clearRequests();
        engine.run(1);
        const double wireUs = jbxbench::wireMicroseconds(*board);
        window.load(script);
        window.counted(1);  // buffers the picture
        std::vector<double> engineUs;
        Figures counted, cont;
        for (int round = 0; round < kRounds; ++round) {
            engineUs.push_back(engine.run(kPasses) / kPasses * 1e6);
            counted.add(window.counted(kPasses));
            cont.add(window.continuous(kPasses));
            board->clearRequests();
        }
        report(name, wireUs, engineUs, counted, cont);
    }
    return 0;
}
