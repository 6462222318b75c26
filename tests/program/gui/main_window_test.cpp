// The main window's wiring: the enabling states on menus and buttons, the Execution menu reaching the
// engine, the marker toggles, the dropdown buttons, the resize rule, the Ctrl keys of the children and the
// close question.
#include <QAction>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "../core/run_fixture.h"
#include "gui/frm_commands.h"
#include "gui/frm_script.h"
#include "gui/frm_status.h"
#include "gui_fixture.h"

namespace jbxtest {
namespace {

using program::ProgramState;

// Drives the real main window through its actions and toolbar buttons and checks what comes out:
// widget state, status log, recorded boxes and file requests, and the traffic on the simulated
// board. Tests that need a board begin with attached(), which has to run before anything else
// calls window(), because the window is built once per test and then reused. commands() fills the
// script of that same window, and trace() reads back what the board received since its last
// clearing. Most checks follow the trigger directly; where a run, resize or paint has to finish
// first, the test turns the event loop itself.
class MainWindowTest : public WindowTest {
protected:
    // Plugs the board in before the window is built, so that the attach done during start-up finds
    // it. The requests of that attach are then dropped, which lets trace() show only what the test
    // itself causes.
    program::MDI_KORB& attached() {
        board_ = plugBoard();
        auto& w = window();
        board_->clearRequests();
        return w;
    }
    // Command rows of one line each, one pass per run.
    void commands(int count, const char* word) {
        // Goes through window(), so a test that wants a board must have called attached() before;
        // otherwise the window would start up without one. Continuous running is switched off
        // because such a run goes on until it is stopped.
        auto& s = window().session();
        for (int i = 0; i < count; ++i) s.script().AddScriptRow(QString(word), program::kCommandRow);
        s.runSettings().g_bContinuous = false;
    }
    // Reads through board_, which stays null until attached() has run, so tests that use only
    // window() must not call it.
    std::vector<std::string> trace() const { return program::testing::boardTrace(*board_); }
    std::shared_ptr<simboard::SimBoard> board_;
};

TEST_F(MainWindowTest, EveryStateOfTheEnablingTableReachesMenusButtonsAndShortcuts) {
    auto& w = attached();
    auto& s = w.session();
    struct Row {
        const char* state;
        bool enable, stepping;
        bool file, run, stop, step, button9, next;
    };
    // The last two rows both pass false to EnableMenuToolbar and differ only in the stepping flag.
    // While stepping, the Step menu item is off but button 9 is on, because the button then
    // performs Next Step; that is why the two have separate columns.
    const Row rows[] = {
        {"idle", true, false, true, true, false, true, true, false},
        {"running", false, false, false, false, true, false, false, false},
        {"stepping", false, true, false, false, true, false, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.state);
        // The flag goes in before EnableMenuToolbar, which takes the stepping state from it and
        // not from its argument. Set afterwards, the "stepping" row would be checked against the
        // enabling of a plain run.
        s.state().m_bStepThruScript = r.stepping;
        s.EnableMenuToolbar(r.enable);
        for (const char* name : {"mnuFile", "mnuView", "mnuConfigure", "mnuHelp", "mnuRunConfiguration",
                                 "mnuExecSetStart", "mnuExecSetEnd", "mnuFileExit", "mnuViewStatus", "mnuGetDevice"})
            EXPECT_EQ(w.action(name)->isEnabled(), r.file) << name;
        for (int b : {2, 3, 4, 5, 6, 12, 13, 15}) EXPECT_EQ(w.button(b)->isEnabled(), r.file) << b;
        // The Execution menu itself stays on in all three states, unlike File and LQV, since Stop
        // and Next Step must remain reachable while the rest is off.
        EXPECT_TRUE(w.action("mnuRun")->isEnabled());
        EXPECT_EQ(w.action("mnuExecRun")->isEnabled(), r.run);
        EXPECT_EQ(w.button(8)->isEnabled(), r.run);
        EXPECT_EQ(w.action("mnuExecStop")->isEnabled(), r.stop);
        EXPECT_EQ(w.button(10)->isEnabled(), r.stop);
        EXPECT_EQ(w.action("mnuExecStep")->isEnabled(), r.step);
        EXPECT_EQ(w.button(9)->isEnabled(), r.button9);
        EXPECT_EQ(w.action("mnuExecNextStep")->isEnabled(), r.next);
    }
    // The items that never act stay off in every state.
    s.state().m_bStepThruScript = false;
    // Back to the idle state, where the ordinary items are on, so an item found disabled here is
    // off for good and not because of a run.
    s.EnableMenuToolbar(true);
    for (const char* name : {"mnuInitRegisters", "mnuModeUSB", "mnuModeParallel", "mnuMemoryDump", "mnuConfigReboot",
                             "mnuLoadFirmwareI2C"})
        EXPECT_FALSE(w.action(name)->isEnabled()) << name;
    EXPECT_TRUE(w.action("mnuModeParallel")->isChecked());
}

// An empty key in the table means that the action must have no shortcut at all. The keys are
// compared in Qt's portable text form, which does not depend on the platform or the language.
TEST_F(MainWindowTest, MenusCaptionsAndShortcuts) {
    auto& w = window();
    const struct {
        const char* name;
        const char* caption;
        const char* key;
    } items[] = {
        {"mnuFile", "&File", ""},          {"mnuFileExit", "Exit", "Ctrl+X"},
        {"mnuViewCommands", "Hide Command Window", "F2"}, {"mnuViewScript", "Hide Script Window", "Ctrl+F2"},
        {"mnuViewStatus", "Hide Status Window", "Shift+F2"}, {"mnuConfigure", "&LQV", ""},
        {"mnuGetDevice", "Attach Device", "Ctrl+A"}, {"mnuConfigureLdFirmware", "Load Firmware", "Ctrl+F"},
        {"mnuConfigureVerifyFirmware", "Verify Firmware", "Ctrl+V"}, {"mnuTesting", "Diagnostics", "Ctrl+G"},
        {"mnuRun", "&Execution", ""},      {"mnuExecRun", "Run", "F5"}, {"mnuExecStep", "Step", "F6"},
        {"mnuExecNextStep", "Next Step", "F8"}, {"mnuExecStop", "Stop", ""}, {"mnuExecSetStart", "Set Start", "F3"},
        {"mnuExecSetEnd", "Set End", "F4"}, {"mnuRunConfiguration", "Configuration", "F11"},
        {"mnuHelpContents", "Contents", "F1"}, {"mnuHelpAbout", "About Veltrix 4700", ""},
        {"mnuSaveScriptAs", "Save Script As...", ""},
    };
    for (const auto& i : items) {
        SCOPED_TRACE(i.name);
        ASSERT_NE(w.action(i.name), nullptr);
        EXPECT_EQ(w.action(i.name)->text().toStdString(), i.caption);
        EXPECT_EQ(w.action(i.name)->shortcut().toString().toStdString(), i.key);
    }
    // Indexed by button number less one: button 8 has tips[7], "Run". The empty entries keep the
    // count in step at the separators, for which button() may return null, hence the test before
    // each use.
    const char* tips[] = {"", "New", "Open", "Save", "Save As", "Print", "", "Run", "Step", "Stop", "", "Set Start",
                          "Set End", "", "Help", ""};
    for (int b = 1; b <= 16; ++b) {
        if (w.button(b)) {
            EXPECT_EQ(w.button(b)->toolTip().toStdString(), tips[b - 1]) << b;
        }
    }
    EXPECT_EQ(w.button(1), nullptr);  // separators
    EXPECT_EQ(w.button(16), nullptr);
    EXPECT_EQ(w.button(2)->menu()->actions().at(0)->text().toStdString(), "Script");
    EXPECT_EQ(w.picAttached()->toolTip().toStdString(), "Device Attached");
}

TEST_F(MainWindowTest, TheExecutionMenuPressesItsButtonAndReachesTheEngine) {
    auto& w = attached();
    auto& engine = w.session().engine();
    commands(3, "Float Mirrors");
    // Run: the pass's commands go out at once, the button stays down while the run goes on.
    w.action("mnuExecRun")->trigger();
    EXPECT_TRUE(w.button(8)->isChecked());
    EXPECT_FALSE(w.button(9)->isChecked());
    EXPECT_TRUE(engine.isRunning());
    // Read before the event loop has turned once: three command rows have already given three
    // "float" requests inside trigger(), while the run's end is still to come.
    EXPECT_EQ(trace(), (std::vector<std::string>{"float", "float", "float"}));
    QEventLoop loop;
    // The two ways out of the loop are told apart by its result: runFinished quits with 0, the
    // timer exits with 1. The loop is also the timer's context object, so a timer still pending
    // when the loop is destroyed never touches it.
    QObject::connect(&engine, &program::ExecutionEngine::runFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });  // a run that never ends fails the test
    // Had the run ended already, its signal would have been missed and the loop would wait for the
    // full minute.
    if (engine.isRunning()) {
        ASSERT_EQ(loop.exec(), 0) << "the run did not end";
    }
    EXPECT_FALSE(w.button(8)->isChecked());
    // Step: a step-mode start that sends the first command and releases the button again.
    board_->clearRequests();
    w.action("mnuExecStep")->trigger();
    EXPECT_FALSE(w.button(8)->isChecked());
    EXPECT_TRUE(w.session().state().m_bStepThruScript);
    EXPECT_EQ(trace(), std::vector<std::string>{"float"});
    // While stepping: the step button performs Next Step; Stop stops and closes the pass.
    QTest::mouseClick(w.button(9), Qt::LeftButton);
    // The requests were cleared before Step, so these are the first two of the three rows. Stop
    // then closes the pass without sending the third, and the count stays at 2.
    EXPECT_EQ(trace(), (std::vector<std::string>{"float", "float"}));
    w.button(10)->click();
    EXPECT_FALSE(w.session().state().m_bStepThruScript);
    EXPECT_EQ(trace().size(), 2u);
    const std::vector<std::string> afterStop = windowStatusLines();
    EXPECT_NE(std::find(afterStop.begin(), afterStop.end(), "Execution 1 stopped"), afterStop.end());
    // Next Step after the last pass closed does nothing.
    w.session().state().m_bPassFinished = true;
    // Both the board's trace and the whole log are compared with their state after Stop, so a
    // stray line would fail the test just as a stray command would.
    w.action("mnuExecNextStep")->trigger();
    EXPECT_EQ(trace().size(), 2u);
    EXPECT_EQ(windowStatusLines(), afterStop);
}

TEST_F(MainWindowTest, SetStartAndSetEndToggleTheirCheckAndButton) {
    auto& w = attached();
    auto& grid = w.session().script().grid();
    commands(2, "Float Mirrors");
    // Sets the selection directly instead of clicking the grid. Each command here is a single row,
    // so row 0 is the first command and row 1 the second.
    w.session().state().g_iSelectedRow = 0;
    w.action("mnuExecSetStart")->trigger();
    EXPECT_TRUE(w.action("mnuExecSetStart")->isChecked());
    EXPECT_TRUE(w.button(12)->isChecked());
    EXPECT_EQ(grid.key(0), "start");
    // The same item on the same row a second time takes the marker away: the row's key goes from
    // "start" back to empty, and the check and the button follow.
    w.action("mnuExecSetStart")->trigger();
    EXPECT_FALSE(w.action("mnuExecSetStart")->isChecked());
    EXPECT_FALSE(w.button(12)->isChecked());
    EXPECT_EQ(grid.key(0), "");
    w.session().state().g_iSelectedRow = 1;
    // Set End is pressed on the toolbar this time, so both entry points are covered; the pressed
    // state must also arrive in the program state, not just on the button.
    w.button(13)->click();
    EXPECT_TRUE(w.button(13)->isChecked());
    EXPECT_TRUE(w.session().state().toolbar.setEndPressed);
    EXPECT_EQ(grid.key(1), "end");
}

TEST_F(MainWindowTest, DropdownFacesDoNothingAndTheirMenusAct) {
    auto& w = window();
    // Buttons 2 to 6 open menus; a click on the face alone must neither ask a question nor open a
    // file dialog.
    for (int b = 2; b <= 6; ++b) w.button(b)->click();
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(files_->requests().empty());
    w.action("newStatus")->trigger();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save the current status?"});
    recorder_->clear();
    // One answer for each of the two print questions below, as the toolbar's menu and the File
    // menu ask separately. No ends both before anything is printed.
    recorder_->queueAnswer(ui::IDNO);
    recorder_->queueAnswer(ui::IDNO);
    w.action("printScript")->trigger();
    w.action("mnuPrintScript")->trigger();
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Print Script?", "Print Script?"}));
    w.button(15)->click();
    EXPECT_EQ(help_->shown(), std::vector<std::string>{folder_.path() + "/" + program::kHelpFileName});
}

// The window is built first here, so its start-up finds no board and Run is off. Attaching later
// must replace the earlier log, which is why exactly one line is expected, and must enable Run
// without a restart.
TEST_F(MainWindowTest, AttachDeviceAfterPluggingTheBoardIn) {
    auto& w = window();
    EXPECT_FALSE(w.button(8)->isEnabled());
    plugBoard();
    w.action("mnuGetDevice")->trigger();
    EXPECT_EQ(windowStatusLines(), std::vector<std::string>{"Connected at high speed (USB 2.0)"});
    EXPECT_TRUE(w.button(8)->isEnabled());
}

// A pixel is 15 twips: 4900 / 15 = 326.7, which gives the 327 pixels used throughout, and 10575 /
// 15 = 705.
TEST_F(MainWindowTest, ChildrenAreLaidOutInTwipsAndResizedFrom10575On) {
    auto& w = window();
    auto* area = w.mdiArea()->viewport();
    const auto place = [&] {
        return std::vector<QRect>{w.commands().geometry(), w.script().geometry(), w.status().geometry()};
    };
    // At load: commands 4900 twips wide on the left, the script above 0.7 of the height, the log below.
    EXPECT_EQ(w.commands().geometry(), QRect(0, 0, 327, area->height()));
    EXPECT_EQ(w.script().x(), 327);
    EXPECT_EQ(w.script().width(), area->width() - 327);
    EXPECT_EQ(w.status().y(), program::twipsToPixels(0.7 * area->height() * 15));

    // Narrower than 10575 twips (705 pixels, outer width): nothing moves.
    const int border = w.frameGeometry().width() - w.width();
    const auto before = place();
    w.resize(704 - border, 500);
    QApplication::processEvents();
    EXPECT_EQ(place(), before);
    // Exactly 10575 twips re-lays them out.
    w.resize(705 - border, 500);
    QApplication::processEvents();
    EXPECT_EQ(w.commands().height(), area->height());
    EXPECT_EQ(w.status().y() + w.status().height(), area->height());
    EXPECT_EQ(w.script().width(), area->width() - 327);
    // A child the user moved keeps its left edge.
    w.script().move(400, 0);
    w.resize(800, 560);
    QApplication::processEvents();
    EXPECT_EQ(w.script().x(), 400);
    // The width is still computed from the standard left edge, not from the moved one: at x = 400
    // the script reaches 400 - 327 = 73 pixels past the right side of the area.
    EXPECT_EQ(w.script().width(), area->width() - 327);
}

TEST_F(MainWindowTest, CtrlKeysOfTheStatusWindowSaveTheLogAlsoFromTheList) {
    auto& w = window();
    w.show();
    QApplication::processEvents();
    auto* list = w.status().lstStatus();
    list->setFocus();
    // Queued for the plain Ctrl+S only. The two presses with other modifiers come first and must
    // leave the request list empty, so the file is still there for the third.
    files_->queueFile(folder_.file("log.txt"));
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(files_->requests().empty());
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(files_->requests().size(), 1u);
    EXPECT_EQ(files_->requests()[0].title, "Save Status");
    // rfind with position 0 matches only at the start of the file, so this checks the first saved
    // line and its CR LF ending, whatever follows.
    EXPECT_EQ(readBytes(folder_.file("log.txt")).rfind("Device not attached\r\n", 0), 0u);
    // The script window's Ctrl+N reaches New Script.
    w.script().VSFlexGrid1()->setFocus();
    QTest::keyClick(w.script().VSFlexGrid1(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(w.script().windowTitle().toStdString(), "Script - <New Script File>");
}

TEST_F(MainWindowTest, ScriptButtonsAndGridClicks) {
    auto& w = window();
    auto& script = w.session().script();
    script.AddScriptRow(std::string("Load"), program::kCommandRow);
    script.AddScriptRow(std::string("Block 1"), program::kArgumentRow);
    script.AddScriptRow(std::string("Reset"), program::kCommandRow);
    script.AddScriptRow(std::string("Global"), program::kArgumentRow);
    EXPECT_EQ(w.script().windowTitle().toStdString(), "Script - <New Script File>*");
    auto* grid = w.script().VSFlexGrid1();
    w.show();
    QApplication::processEvents();
    // The cell has a usable rectangle only once the window is shown and laid out. The rectangle is
    // in viewport coordinates, so the click goes to the viewport and not to the grid.
    const QRect cell = grid->visualRect(script.grid().index(3, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(script.grid().Row(), 3);
    // Row 3 is the argument "Global"; clicking it selects the command it belongs to, "Reset" in
    // row 2. First and Del then act on the command with its argument: "Reset" moves to row 0, and
    // deleting it takes the rows from 4 to 2.
    EXPECT_EQ(w.session().state().g_iSelectedRow, 2);
    w.script().cmdGridControls(2)->click();  // First
    EXPECT_EQ(script.grid().TextMatrix(0).toStdString(), "Reset");
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(w.script().cmdGridControls(5)->text().toStdString(), "&INS");
    EXPECT_EQ(w.script().cmdGridControls(1)->toolTip().toStdString(), "Move command down");
    w.script().cmdGridControls(4)->click();  // Del
    EXPECT_EQ(script.grid().Rows(), 2);
}

TEST_F(MainWindowTest, ClosingWithAModifiedScriptAsksOnceAndCloses) {
    auto& w = window();
    w.show();
    w.session().script().AddScriptRow(std::string("Float Mirrors"), program::kCommandRow);
    // Yes leads to the save dialog, which is then cancelled. The close goes through all the same,
    // and the single recorded box shows that the question is not repeated.
    recorder_->queueAnswer(ui::IDYES);
    files_->queueCancel();
    EXPECT_TRUE(w.close());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save the current script?"});
    ASSERT_EQ(files_->requests().size(), 1u);
    EXPECT_EQ(files_->requests()[0].title, "Save Script");
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.script().isVisible());
}

}  // namespace
}  // namespace jbxtest

namespace jbxtest {
namespace {

// The expected sizes come from the body's real size, as the window's own frame takes part of the
// 600 by 500. For a body 590 pixels wide, the grid gets 590 * 15 - 500 = 8350 twips, or 557
// pixels, and the frame shape 8590 twips, or 573.
TEST_F(WindowTest, TheScriptGridFollowsItsWindowOnlyAboveTheSmallestSize) {
    auto& w = window();
    auto* grid = w.script().VSFlexGrid1();
    auto* body = w.script().widget();
    w.script().resize(600, 500);
    QApplication::processEvents();
    const double width = body->width() * 15.0, height = body->height() * 15.0;
    EXPECT_EQ(grid->width(), program::twipsToPixels(width - 500));
    EXPECT_EQ(grid->height(), program::twipsToPixels(height - 800));
    EXPECT_EQ(w.script().shpScriptFrame()->width(), program::twipsToPixels(width - 260));
    EXPECT_EQ(w.script().shpScriptFrame()->height(), program::twipsToPixels(height - 560));
    // A client area of 1600 twips (about 107 pixels) or less keeps the last sizes.
    const QSize kept = grid->size();
    // Only the height shrinks. At 100 pixels for the whole window the body has at most 1500 twips,
    // below the limit of 1600, so even the unchanged width must not cause a new layout.
    w.script().resize(600, 100);
    QApplication::processEvents();
    EXPECT_EQ(grid->size(), kept);
}

}  // namespace
}  // namespace jbxtest
