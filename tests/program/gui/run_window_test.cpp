// Running scripts through the real main window offscreen: the toolbar's Run, Step, Stop, Set Start and
// Set End buttons and the Execution menu reach the engine, and the window shows what it reports.
#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "../core/run_fixture.h"
#include "gui/frm_commands.h"
#include "gui/frm_status.h"
#include "gui/picture_list.h"
#include "gui_fixture.h"

namespace jbxtest {
namespace {

using program::ExecutionEngine;
using program::ScriptRowKind;
using Lines = std::vector<std::string>;

class RunWindowTest : public WindowTest {
protected:
    // The main window on one board, as main() builds it.
    program::MDI_KORB& ready() {
        board_ = plugBoard();
        auto& w = window();
        board_->clearRequests();
        return w;
    }
    ExecutionEngine& engine() { return window().session().engine(); }
    void rows(std::initializer_list<std::pair<const char*, int>> list) {
        for (const auto& [text, kind] : list)
            window().session().script().AddScriptRow(QString(text), static_cast<ScriptRowKind>(kind));
    }
    void click(int button) { QTest::mouseClick(window().button(button), Qt::LeftButton); }
    void waitForEnd() {
        if (!engine().isRunning()) return;
        QEventLoop loop;
        QObject::connect(&engine(), &ExecutionEngine::runFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
        ASSERT_EQ(loop.exec(), 0) << "the run did not end";
    }
    std::vector<std::string> trace() const { return program::testing::boardTrace(*board_); }

    // The lines the status list shows at this moment, and whether its last one is in view.
    Lines shownLines() {
        const QAbstractItemModel* model = window().status().lstStatus()->model();
        Lines out;
        for (int row = 0; row < model->rowCount(); ++row)
            out.push_back(model->index(row, 0).data().toString().toStdString());
        return out;
    }
    bool lastLineInView() {
        QListView* list = window().status().lstStatus();
        const QAbstractItemModel* model = list->model();
        const QRect last = list->visualRect(model->index(model->rowCount() - 1, 0));
        // Its rows, that is: a long line may reach past the right edge.
        return !last.isEmpty() && last.top() >= 0 && last.bottom() < list->viewport()->height();
    }
    // Lets the event loop run (no sleeping) until the list shows the log, at most 10 s.
    void letListCatchUp() {
        QElapsedTimer guard;
        guard.start();
        while (shownLines() != windowStatusLines() && guard.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    std::shared_ptr<simboard::SimBoard> board_;
};

TEST_F(RunWindowTest, TheRunButtonRunsTheCountedPassesAndComesBackReleased) {
    auto& w = ready();
    rows({{"Load", 1}, {"Block 1", 2}});
    w.session().runSettings().g_bContinuous = false;
    w.session().runSettings().g_iIterations = 2;
    click(8);
    // Running: Stop is the only usable command; the run goes on in the event loop.
    EXPECT_TRUE(engine().isRunning());
    EXPECT_TRUE(w.button(10)->isEnabled());
    EXPECT_FALSE(w.button(8)->isEnabled());
    EXPECT_FALSE(w.action("mnuFile")->isEnabled());
    waitForEnd();
    EXPECT_EQ(trace(), (Lines{"load 1", "data 6144", "load 1", "data 6144"}));
    const Lines lines = windowStatusLines();
    EXPECT_EQ(lines.front(), "--------Start of Execution 2--------");
    EXPECT_EQ(lines.back().rfind("--------End of Execution 2", 0), 0u);
    EXPECT_FALSE(w.button(8)->isChecked());
    EXPECT_TRUE(w.button(8)->isEnabled());
    EXPECT_FALSE(w.button(10)->isEnabled());
    EXPECT_FALSE(w.ProgressBar()->isVisible());
}

TEST_F(RunWindowTest, TheStopButtonEndsAContinuousRunAfterThePassInProgress) {
    auto& w = ready();
    rows({{"Reset", 1}, {"Global", 2}});
    QObject::connect(&engine(), &ExecutionEngine::passExecuted, [this](int32_t pass) {
        if (pass == 3) QTimer::singleShot(0, &engine(), [this] { click(10); });
    });
    w.action("mnuExecRun")->trigger();  // F5: presses button 8 and runs
    EXPECT_TRUE(w.button(8)->isChecked() || engine().isRunning());
    waitForEnd();
    EXPECT_EQ(trace().size(), 4u);
    EXPECT_EQ(windowStatusLines().back().rfind("--------End of Execution 4", 0), 0u);
    EXPECT_TRUE(w.action("mnuExecRun")->isEnabled());
}

TEST_F(RunWindowTest, TheStepButtonStepsNextStepFollowsAndStopEndsTheStepping) {
    auto& w = ready();
    rows({{"Reset", 1}, {"Block 1", 2}, {"Reset", 1}, {"Block 2", 2}});
    click(9);
    EXPECT_EQ(trace(), (Lines{"reset 1"}));
    EXPECT_TRUE(w.action("mnuExecNextStep")->isEnabled());
    EXPECT_TRUE(w.button(9)->isEnabled());
    EXPECT_FALSE(w.action("mnuExecStep")->isEnabled());
    EXPECT_FALSE(w.button(9)->isChecked());
    w.action("mnuExecNextStep")->trigger();  // F8
    EXPECT_EQ(trace(), (Lines{"reset 1", "reset 2"}));
    click(9);  // while stepping, the Step button is Next Step: the pass closes at the end of the range
    EXPECT_EQ(windowStatusLines()[windowStatusLines().size() - 2], "--------End of Execution 1--------");
    click(9);  // pass 2
    click(10);
    EXPECT_EQ(windowStatusLines(), (Lines{"--------Start of Execution 2--------", " ", "Resetting Block 1",
                                          "Block 1 reset", "Execution 2 stopped", " ",
                                          "--------End of Execution 2--------", " "}));
    EXPECT_FALSE(w.action("mnuExecNextStep")->isEnabled());
    EXPECT_TRUE(w.action("mnuExecStep")->isEnabled());
}

TEST_F(RunWindowTest, SetStartAndSetEndMarkTheSelectedCommandAndLimitTheRun) {
    auto& w = ready();
    rows({{"Reset", 1}, {"Block 1", 2}, {"Reset", 1}, {"Block 2", 2}, {"Reset", 1}, {"Block 3", 2}});
    auto& script = w.session().script();
    script.grid().setRow(3);
    script.VSFlexGrid1_Click();
    click(12);
    EXPECT_TRUE(w.button(12)->isChecked());
    EXPECT_TRUE(w.action("mnuExecSetStart")->isChecked());
    EXPECT_EQ(script.grid().key(2), "start");
    script.grid().setRow(4);
    script.VSFlexGrid1_Click();
    w.action("mnuExecSetEnd")->trigger();  // F4
    EXPECT_TRUE(w.button(13)->isChecked());
    EXPECT_EQ(script.grid().key(4), "end");
    w.session().runSettings().g_bContinuous = false;
    click(8);
    waitForEnd();
    EXPECT_EQ(trace(), (Lines{"reset 2", "reset 3"}));
    // The menu item with its check mark removes the marker.
    w.action("mnuExecSetStart")->trigger();
    EXPECT_FALSE(w.button(12)->isChecked());
    EXPECT_EQ(script.grid().key(2), "");
    EXPECT_EQ(w.session().state().g_iMarkerCount, 1);
    // Deleting the marked command takes its marker along.
    script.grid().setRow(4);
    script.cmdGridControls_Click(program::GridControl::Delete);
    EXPECT_EQ(w.session().state().g_iMarkerCount, 0);
    EXPECT_FALSE(w.button(13)->isChecked());
}

// The picture list's Con converts through the control's frame buffer: the script's next "Image" must
// send its own frame again instead of leaving the converted picture there for "Load Global".
TEST_F(RunWindowTest, AConversionBetweenStepsDoesNotLeaveItsPictureInTheFrame) {
    auto& w = ready();
    auto picture = [this](const char* name, Qt::GlobalColor colour) {
        QImage image(1024, 768, QImage::Format_RGB32);
        image.fill(colour);
        const std::string path = folder_.file(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return path;
    };
    const std::string white = picture("white.bmp", Qt::white);
    const std::string black = picture("black.bmp", Qt::black);
    rows({{"Image", 1}, {white.c_str(), 2}, {"Load", 1}, {"Global", 2}});
    const auto frameIs = [this](uint8_t value) {
        const std::vector<uint8_t> frame = board_->frameMemory();
        return std::all_of(frame.begin(), frame.end(), [value](uint8_t b) { return b == value; });
    };
    click(9);  // Step: the image
    click(9);  // Load Global
    ASSERT_TRUE(frameIs(0xFF));

    files_->queueFile(black);
    files_->queueFile(folder_.file("black.jbx"));
    QTest::mouseClick(w.commands().pictures().findChild<QPushButton*>("cmdConvert"), Qt::LeftButton);
    ASSERT_EQ(boxTexts(), std::vector<std::string>{"The Image has been converted!"});

    click(9);  // the pass closes
    click(9);  // pass 2: the image again
    click(9);  // Load Global
    EXPECT_TRUE(frameIs(0xFF)) << "the converted picture reached the board";
    const Lines lines = windowStatusLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Processing image: " + white), 1);
    EXPECT_EQ(lines.back(), "Frame Loaded");
    click(10);
}

// A run writes lines far faster than a display shows them: the list is brought up to the log at the
// display's pace, and the moment the run has written its end line the list shows the whole log with that
// line in view. Stop still ends the run after the pass in progress.
TEST_F(RunWindowTest, TheStatusListShowsTheWholeLogWithItsEndLineTheMomentARunEndsOrIsStopped) {
    enum class Stop { None, Button, Menu };
    struct Case {
        const char* name;
        Stop stop;    // continuous running, stopped this way
        int passes;   // counted passes, or the pass after which Stop is pressed
        int endPass;  // the pass the end line names
    } const cases[] = {
        {"counted", Stop::None, 300, 300},
        {"continuous, the Stop button", Stop::Button, 200, 201},  // the press lands while pass 201 runs
        {"continuous, the Stop menu item", Stop::Menu, 150, 151},
    };
    auto& w = ready();
    rows({{"Load", 1}, {"Block 1", 2}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board_->clearRequests();
        w.session().runSettings().g_bContinuous = c.stop != Stop::None;
        w.session().runSettings().g_iIterations = int16_t(c.passes);
        const auto stopper = QObject::connect(&engine(), &ExecutionEngine::passExecuted, [&](int32_t pass) {
            if (c.stop == Stop::None || pass != c.passes) return;
            QTimer::singleShot(0, &engine(), [this, &c, &w] {
                if (c.stop == Stop::Button)
                    click(10);
                else
                    w.action("mnuExecStop")->trigger();
            });
        });
        click(8);
        waitForEnd();
        QObject::disconnect(stopper);
        const std::string n = std::to_string(c.endPass);
        const Lines lines = windowStatusLines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(Lines(lines.begin(), lines.end() - 1),
                  (Lines{"--------Start of Execution " + n + "--------", " ", "Loading Block 1", "Block 1 Loaded", " "}));
        EXPECT_EQ(lines.back().rfind("--------End of Execution " + n + " (", 0), 0u) << lines.back();
        EXPECT_EQ(trace().size(), 2u * size_t(c.endPass));
        // Without a further turn of the event loop.
        EXPECT_EQ(shownLines(), lines);
        EXPECT_TRUE(lastLineInView());
    }
}

TEST_F(RunWindowTest, LinesWrittenInOneBurstAllReachTheListAndItFollowsTheNewest) {
    struct Case {
        const char* name;
        int before;  // lines the list already shows
        bool clear;  // the burst starts by emptying the log
        int added;
    } const cases[] = {
        {"lines added to a shown log", 5, false, 200},
        {"the log emptied and refilled with fewer lines", 40, true, 3},
        {"the log emptied", 10, true, 0},
    };
    auto& w = ready();
    program::StatusLog& log = w.session().status();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.ClearStatus();
        for (int i = 0; i < c.before; ++i) log.AddStatus("before " + std::to_string(i));
        letListCatchUp();
        ASSERT_EQ(shownLines(), windowStatusLines());
        if (c.clear) log.ClearStatus();
        for (int i = 0; i < c.added; ++i) log.AddStatus("line " + std::to_string(i));
        letListCatchUp();
        EXPECT_EQ(shownLines(), windowStatusLines());
        EXPECT_EQ(shownLines().size(), size_t(c.clear ? c.added : c.before + c.added));
        if (!shownLines().empty()) {
            EXPECT_TRUE(lastLineInView());
        }
    }
}

TEST_F(RunWindowTest, TheProgressBarShowsAndHidesAtOnceAndItsValueFollowsAtTheDisplaysPace) {
    auto& w = ready();
    program::ProgramState& s = w.session().state();
    s.progressVisible = true;
    s.progressValue = 40;
    emit w.session().progressBarChanged();
    EXPECT_TRUE(w.ProgressBar()->isVisible());
    EXPECT_EQ(w.ProgressBar()->value(), 40);
    for (int value : {50, 70, 90}) {
        s.progressValue = value;
        emit w.session().progressBarChanged();
    }
    QElapsedTimer guard;
    guard.start();
    while (w.ProgressBar()->value() != 90 && guard.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(w.ProgressBar()->value(), 90);
    s.progressVisible = false;
    s.progressValue = 100;
    emit w.session().progressBarChanged();
    EXPECT_FALSE(w.ProgressBar()->isVisible());
}

// A script longer than 16 bits count, opened and run through the window: every row runs, the last too.
TEST_F(RunWindowTest, ALongScriptOpenedAndRunRunsToItsLastRow) {
    auto& w = ready();
    std::string bytes = "1Reset\r\n2Block 1\r\n";
    for (int i = 0; i < 34998; ++i) bytes += "1load\r\n2x\r\n";  // no command: skipped without a word to the board
    bytes += "1Reset\r\n2Block 2\r\n";
    const std::string file = folder_.file("long.txt");
    writeBytes(file, bytes);
    files_->queueFile(file);
    w.mnuOpenScript_Click();
    ASSERT_EQ(w.session().script().grid().Rows(), 70000);
    w.session().runSettings().g_bContinuous = false;
    click(8);
    waitForEnd();
    EXPECT_EQ(trace(), (Lines{"reset 1", "reset 2"}));
    EXPECT_EQ(windowStatusLines().back().rfind("--------End of Execution 1 (", 0), 0u);
}

TEST_F(RunWindowTest, ClosingTheMainWindowDuringARunEndsItAtOnce) {
    auto& w = ready();
    rows({{"Reset", 1}, {"Global", 2}});
    w.session().script().SetModified(3);  // nothing to ask
    bool closed = false;
    size_t atClose = 0;
    QObject::connect(&engine(), &ExecutionEngine::passExecuted, [&](int32_t pass) {
        if (pass == 2)
            QTimer::singleShot(0, &w, [&] {
                atClose = trace().size();
                closed = w.close();
            });
    });
    click(8);
    QEventLoop loop;  // the window's close ends the program's event loop
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_TRUE(closed);
    EXPECT_GE(atClose, 2u);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(trace().size(), atClose);  // nothing runs after the close
    EXPECT_FALSE(engine().isRunning());
}

}  // namespace
}  // namespace jbxtest
