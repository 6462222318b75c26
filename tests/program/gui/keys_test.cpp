// The operator's keys in the real main window, offscreen: the menu shortcuts act while a box has the
// focus, Tab leaves the script grid along the window's tab order, and the block spinners take the focus.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>

#include <functional>

#include "core/script_document.h"
#include "gui/command_tabs.h"
#include "gui/frm_commands.h"
#include "gui/frm_script.h"
#include "gui/frm_status.h"
#include "gui_fixture.h"

namespace jbxtest {
namespace {

using program::CommandTabs;
using program::MDI_KORB;

class KeysTest : public WindowTest {
protected:
    // A fresh main window, shown and active, so that its shortcuts and focus work as for the user.
    MDI_KORB& shown() {
        window_.reset();
        auto& w = window();
        w.show();
        w.activateWindow();
        QApplication::processEvents();
        return w;
    }
    static CommandTabs& tabs(MDI_KORB& w) { return w.commands().tabs(); }
    static void focus(QWidget* widget) {
        widget->setFocus();
        ASSERT_TRUE(widget->hasFocus()) << widget->objectName().toStdString();
    }
};

// Each widget that may hold the focus in the main window, prepared as the user would find it.
struct Focusable {
    const char* name;
    std::function<QWidget*(MDI_KORB&)> prepare;
};

const Focusable kFocusables[] = {
    {"block-list box",
     [](MDI_KORB& w) -> QWidget* {
         auto& t = w.commands().tabs();
         t.sstCommands()->setCurrentIndex(CommandTabs::ResetTab);
         t.optRes(1)->click();
         t.txtResMultiple()->setText("1-3");
         return t.txtResMultiple();
     }},
    {"single-block box",
     [](MDI_KORB& w) -> QWidget* {
         auto& t = w.commands().tabs();
         t.sstCommands()->setCurrentIndex(CommandTabs::ResetTab);
         t.optRes(0)->click();
         return t.txtResSingle();
     }},
    {"script grid",
     [](MDI_KORB& w) -> QWidget* {
         w.session().script().AddScriptRow(std::string("Float Mirrors"), program::kCommandRow);
         return w.script().VSFlexGrid1();
     }},
    {"status list", [](MDI_KORB& w) -> QWidget* { return w.status().lstStatus(); }},
};

QString textOf(QWidget* widget) {
    auto* box = qobject_cast<QLineEdit*>(widget);
    return box ? box->text() : QString();
}

TEST_F(KeysTest, ExitAttachAndVerifyKeysActWhileABoxHasTheFocus) {
    QGuiApplication::clipboard()->setText("99");
    for (const auto& f : kFocusables) {
        SCOPED_TRACE(f.name);
        // Ctrl+A: Attach Device empties the log and writes the attach result anew; nothing is selected.
        {
            auto& w = shown();
            QWidget* widget = f.prepare(w);
            const QString before = textOf(widget);
            focus(widget);
            w.session().status().AddStatus(std::string("marker"));
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            EXPECT_EQ(programStatusLines(), std::vector<std::string>{"Device not attached"});
            if (auto* box = qobject_cast<QLineEdit*>(widget)) {
                EXPECT_FALSE(box->hasSelectedText());
            }
            EXPECT_EQ(textOf(widget), before);
        }
        // Ctrl+V: Verify Firmware asks for its file; nothing is pasted.
        {
            auto& w = shown();
            QWidget* widget = f.prepare(w);
            const QString before = textOf(widget);
            focus(widget);
            files_->clear();
            QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
            ASSERT_EQ(files_->requests().size(), 1u);
            EXPECT_NE(files_->requests()[0].filter.find("*.iic"), std::string::npos);
            EXPECT_EQ(textOf(widget), before);
        }
        // Ctrl+X: Exit closes the main window; nothing is cut.
        {
            auto& w = shown();
            QWidget* widget = f.prepare(w);
            const QString before = textOf(widget);
            focus(widget);
            QTest::keyClick(widget, Qt::Key_X, Qt::ControlModifier);
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(textOf(widget), before);
        }
    }
}

TEST_F(KeysTest, WhileTheMenusAreOffTheBoxKeepsItsOwnKeys) {
    auto& w = shown();
    QGuiApplication::clipboard()->setText("5");
    QWidget* box = kFocusables[0].prepare(w);
    focus(box);
    w.session().EnableMenuToolbar(false);  // a run in progress: LQV and File are off
    files_->clear();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(textOf(box).toStdString(), "1-35");  // pasted at the caret
    EXPECT_TRUE(files_->requests().empty());
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(static_cast<QLineEdit*>(box)->selectedText().toStdString(), "1-35");
}

TEST_F(KeysTest, TabAndShiftTabLeaveTheScriptGridAndTheButtonsRunInTheirOrder) {
    auto& w = shown();
    auto& script = w.session().script();
    for (const char* row : {"Float Mirrors", "Reset"}) script.AddScriptRow(std::string(row), program::kCommandRow);
    script.grid().setRow(0);
    auto* grid = w.script().VSFlexGrid1();
    focus(grid);
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.script().cmdGridControls(4));  // Del, the last button
    EXPECT_EQ(script.grid().Row(), 0);

    // INS, up, down, First, Last, Del, then the grid; the selected row never moves.
    focus(w.script().cmdGridControls(5));
    for (int index : {0, 1, 2, 3, 4}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w.script().cmdGridControls(index)) << index;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);
    EXPECT_EQ(script.grid().Row(), 0);
}

TEST_F(KeysTest, EachBlockSpinnerFollowsItsBoxInTheTabChainAndStepsWithTheArrowKeys) {
    auto& w = shown();
    auto& t = tabs(w);
    t.EnableTab();
    const struct {
        CommandTabs::Tab tab;
        QRadioButton* single;
        QLineEdit* box;
    } cases[] = {
        {CommandTabs::LoadTab, t.optLoadArg(0), t.txtSingle()},
        {CommandTabs::ResetTab, t.optRes(0), t.txtResSingle()},
        {CommandTabs::ClearTab, t.optClrArg(0), t.txtClrSingle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        t.sstCommands()->setCurrentIndex(c.tab);
        QTest::mouseClick(c.single, Qt::LeftButton);
        focus(c.box);
        QTest::keyClick(c.box, Qt::Key_Tab);
        QScrollBar* spinner = t.scrChangeBlocks(c.tab);
        ASSERT_EQ(QApplication::focusWidget(), spinner);
        // The lower arrow raises the number, the upper one lowers it; 16 is the last block.
        QTest::keyClick(spinner, Qt::Key_Down);
        QTest::keyClick(spinner, Qt::Key_Down);
        EXPECT_EQ(c.box->text().toStdString(), "3");
        QTest::keyClick(spinner, Qt::Key_Up);
        EXPECT_EQ(c.box->text().toStdString(), "2");
        QTest::keyClick(spinner, Qt::Key_End);
        EXPECT_EQ(c.box->text().toStdString(), "16");
    }
    // A click on a spinner gives it the focus as well.
    focus(t.txtClrSingle());
    QTest::mouseClick(t.scrChangeBlocks(CommandTabs::ClearTab), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(QApplication::focusWidget(), t.scrChangeBlocks(CommandTabs::ClearTab));
}

}  // namespace
}  // namespace jbxtest
