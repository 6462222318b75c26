// frmConfig through the main window: the change rule in each box, the scroll bars, Apply and Cancel.
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "dialog_fixture.h"
#include "gui/frm_config.h"

namespace jbxtest {
namespace {

using program::frmConfig;

// Replaces the box's whole text in one change, as pasting over a selection does.
void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        box->insert(text);
}

void expectReplacementSelected(QLineEdit* box, const char* replacement) {
    EXPECT_EQ(box->text().toStdString(), replacement);
    EXPECT_EQ(box->selectedText().toStdString(), replacement);
    EXPECT_EQ(box->cursorPosition(), 0);  // caret at the start, the replacement selected
}

class ConfigTest : public DialogTest {
protected:
    program::RunSettings settings_;
};

TEST_F(ConfigTest, OpensWithTheDefaultsAndTheDesignScrollBarValues) {
    frmConfig dialog(settings_);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Configuration");
    EXPECT_EQ(dialog.txtCmdDelay()->text().toStdString(), "0");
    EXPECT_EQ(dialog.txtExecDelay()->text().toStdString(), "0");
    EXPECT_EQ(dialog.scrTime(0)->value(), 1000);  // "0" was the design text: no change, no move
    EXPECT_EQ(dialog.scrTime(1)->value(), 1000);
    EXPECT_TRUE(dialog.Option1(0)->isChecked());
    EXPECT_FALSE(dialog.txtIterations()->isEnabled());
    EXPECT_FALSE(dialog.scrTime(2)->isEnabled());
    EXPECT_EQ(dialog.txtIterations()->palette().color(QPalette::Base), dialog.palette().color(QPalette::Button));
    EXPECT_EQ(dialog.txtIterations()->text().toStdString(), "1");
    EXPECT_EQ(dialog.Command1()->text().toStdString(), "&Apply");
    EXPECT_EQ(dialog.Command2()->text().toStdString(), "&Cancel");

    dialog.Option1(1)->click();
    EXPECT_TRUE(dialog.txtIterations()->isEnabled());
    EXPECT_TRUE(dialog.scrTime(2)->isEnabled());
    EXPECT_EQ(dialog.txtIterations()->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(ConfigTest, TheChangeRuleKeepsOnlyAcceptedValuesOrTheSelectedReplacement) {
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 5;
    settings_.g_iCmdDelay = 250;
    frmConfig dialog(settings_);
    dialog.show();
    EXPECT_EQ(dialog.scrTime(0)->value(), 250);
    EXPECT_EQ(dialog.scrTime(2)->value(), 5);

    struct Case {
        int box;
        const char* typed;
        const char* shown;
        int scroll;
        bool replaced;
    };
    const std::vector<Case> cases{
        {2, "0", "1", 1, true},          {0, "0", "0", 0, false},        {0, "30001", "0", 0, true},
        {0, "-5", "0", 0, true},         {0, "abc", "0", 0, true},       {0, "12345678901", "0", 0, true},
        {1, "", "0", 0, true},           {2, "30001", "1", 1, true},     {2, "-5", "1", 1, true},
        {2, "word", "1", 1, true},       {2, "12345678901", "1", 1, true}, {2, "", "1", 1, true},
        {0, "0012", "12", 12, false},    {1, "12.5", "12", 12, false},   {1, "13.5", "14", 14, false},
        {0, "30000", "30000", 30000, false}, {2, "1e3", "1000", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.box) + " <- '" + c.typed + "'");
        auto* box = dialog.textBox(c.box);
        // Start each case from a value of its own, so that every scroll bar really moves.
        dialog.scrTime(c.box)->setValue(c.box == 2 ? 7 : 77);
        typeInto(box, QString::fromLatin1(c.typed));
        if (c.replaced)
            expectReplacementSelected(box, c.shown);
        else
            EXPECT_EQ(box->text().toStdString(), c.shown);
        EXPECT_EQ(dialog.scrTime(c.box)->value(), c.scroll);
    }
}

TEST_F(ConfigTest, TypingKeyByKeyOverwritesTheSelectedReplacement) {
    frmConfig dialog(settings_);
    dialog.show();
    auto* box = dialog.txtCmdDelay();
    box->selectAll();
    QTest::keyClicks(box, "-");  // no number yet: "0" comes back selected, caret at the start
    expectReplacementSelected(box, "0");
    QTest::keyClicks(box, "25");  // the selection is typed over
    EXPECT_EQ(box->text().toStdString(), "25");
    EXPECT_EQ(dialog.scrTime(0)->value(), 25);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    expectReplacementSelected(box, "0");  // an empty box gets its replacement
    EXPECT_EQ(dialog.scrTime(0)->value(), 0);
}

TEST_F(ConfigTest, ScrollBarsWriteTheirValueAndFocusSelectsTheWholeText) {
    frmConfig dialog(settings_);
    dialog.show();
    dialog.scrTime(1)->setValue(dialog.scrTime(1)->maximum());
    EXPECT_EQ(dialog.txtExecDelay()->text().toStdString(), "30000");
    // The lower arrow raises the number: a step down adds one.
    dialog.scrTime(0)->setValue(40);
    dialog.scrTime(0)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dialog.txtCmdDelay()->text().toStdString(), "41");
    EXPECT_EQ(dialog.scrTime(0)->minimum(), 0);
    EXPECT_EQ(dialog.scrTime(2)->minimum(), 1);
    EXPECT_EQ(dialog.scrTime(2)->maximum(), 30000);
    EXPECT_EQ(dialog.scrTime(0)->orientation(), Qt::Vertical);
    EXPECT_FALSE(dialog.scrTime(0)->invertedAppearance());  // minimum at the top

    dialog.txtExecDelay()->deselect();
    QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(dialog.txtExecDelay(), &focusIn);
    EXPECT_EQ(dialog.txtExecDelay()->selectedText().toStdString(), "30000");
}

TEST_F(ConfigTest, AClickOrTabIntoABoxSelectsItsTextSoThatTypingReplacesIt) {
    settings_ = {.g_iCmdDelay = 0, .g_iExecDelay = 250, .g_bContinuous = false, .g_iIterations = 1};
    frmConfig dialog(settings_);
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();
    dialog.txtCmdDelay()->setFocus();
    // The click that brings the focus selects; typing replaces ("3", not "13").
    auto* iterations = dialog.txtIterations();
    QTest::mouseClick(iterations, Qt::LeftButton, {}, QPoint(iterations->width() - 4, iterations->height() / 2));
    ASSERT_TRUE(iterations->hasFocus());
    EXPECT_EQ(iterations->selectedText().toStdString(), "1");
    QTest::keyClicks(iterations, "3");
    EXPECT_EQ(iterations->text().toStdString(), "3");
    // A click into the box that has the focus already puts the caret where it lands.
    QTest::mouseClick(iterations, Qt::LeftButton, {}, QPoint(iterations->width() - 4, iterations->height() / 2));
    QTest::keyClicks(iterations, "4");
    EXPECT_EQ(iterations->text().toStdString(), "34");
    // Tab from the command delay into the pass delay selects that box's text too.
    dialog.txtCmdDelay()->setFocus();
    QTest::keyClick(dialog.txtCmdDelay(), Qt::Key_Tab);
    ASSERT_TRUE(dialog.txtExecDelay()->hasFocus());
    EXPECT_EQ(dialog.txtExecDelay()->selectedText().toStdString(), "250");
}

TEST_F(ConfigTest, ApplyThroughTheMenuStoresTheBoxesInTheRunSettings) {
    auto& w = mainWindow();
    auto& settings = w.session().runSettings();
    whenModal<frmConfig>([](frmConfig& d) {
        d.scrTime(1)->setValue(30000);
        typeInto(d.txtCmdDelay(), "150");
        typeInto(d.txtIterations(), "3");  // the box is disabled: Continuous is selected
        EXPECT_FALSE(d.txtIterations()->isEnabled());
        d.Command1()->click();
    });
    w.action("mnuRunConfiguration")->trigger();
    EXPECT_EQ(settings.g_iCmdDelay, 150);
    EXPECT_EQ(settings.g_iExecDelay, 30000);
    EXPECT_TRUE(settings.g_bContinuous);
    EXPECT_EQ(settings.g_iIterations, 3);  // stored although Continuous is selected

    whenModal<frmConfig>([](frmConfig& d) {
        EXPECT_EQ(d.txtCmdDelay()->text().toStdString(), "150");  // loaded afresh from the settings
        EXPECT_EQ(d.scrTime(0)->value(), 150);
        EXPECT_EQ(d.txtIterations()->text().toStdString(), "3");
        d.Option1(1)->click();
        typeInto(d.txtCmdDelay(), "9");
        d.Command2()->click();
    });
    w.action("mnuRunConfiguration")->trigger();
    EXPECT_EQ(settings.g_iCmdDelay, 150);  // Cancel stores nothing
    EXPECT_TRUE(settings.g_bContinuous);

    whenModal<frmConfig>([](frmConfig& d) {
        d.Option1(1)->click();
        d.Command1()->click();
    });
    w.action("mnuRunConfiguration")->trigger();
    EXPECT_FALSE(settings.g_bContinuous);
}

}  // namespace
}  // namespace jbxtest
