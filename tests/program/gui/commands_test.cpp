// The command editor and its picture list in the real main window, offscreen, with recorders answering
// the file dialogs and message boxes: the rows each Apply adds, the block-list boxes, the Load tab's
// enabling, the picture slots with their previews, and the conversion through the device control.
#include <QCheckBox>
#include <QProcess>

#include <filesystem>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

#include "automation/variant.h"
#include "core/script_document.h"
#include "gui/command_tabs.h"
#include "gui/frm_commands.h"
#include "gui/frm_script.h"
#include "gui/picture_list.h"
#include "gui_fixture.h"

namespace jbxtest {
namespace {

using program::CommandTabs;
using program::PictureList;
using Rows = std::vector<std::pair<std::string, bool>>;  // text, command row (bold)

// Tests reach the editor, the picture list and the script through ready(), so the main window is
// built at the first such call in a test and reused after it. The helpers below turn window state
// into plain values (text and bold pairs, images, colours) that a test compares whole.
class CommandsTest : public WindowTest {
protected:
    // The main window as main() builds it, after start-up; what start-up showed is forgotten.
    program::MDI_KORB& ready() {
        // The build and the reset run once per test. Later calls must not clear the recorder, or a
        // box shown between two accessor calls would be lost before the test reads it.
        if (!window_) {
            window();
            recorder_->clear();
            // The pointer record is not emptied but marked: changes up to here belong to start-up,
            // and pointerChanges() skips them.
            pointerBaseline_ = pointer_->changes().size();
        }
        return *window_;
    }
    CommandTabs& tabs() { return ready().commands().tabs(); }
    PictureList& pictures() { return ready().commands().pictures(); }
    program::ScriptDocument& script() { return ready().session().script(); }
    // Gives the busy-pointer changes since ready() first ran. With a baseline of 2 and four
    // recorded changes, the last two come back; with none since start-up the result is empty.
    std::vector<bool> pointerChanges() const {
        // Held in one local vector so that both iterators below belong to the same object.
        const std::vector<bool> all = pointer_->changes();
        return {all.begin() + static_cast<ptrdiff_t>(pointerBaseline_), all.end()};
    }
    size_t pointerBaseline_ = 0;

    // Reads the script grid from row 0, which is already a script row and no heading. The bold
    // flag tells a command row from its argument row, so a test that compares rows() checks text,
    // kind and order together.
    Rows rows() {
        Rows r;
        const auto& grid = script().grid();
        for (int i = 0; i < grid.Rows(); ++i) r.emplace_back(grid.TextMatrix(i).toStdString(), grid.isBold(i));
        return r;
    }
    // Sends a mouse event, so the button's own signal starts the work and a disabled button does
    // nothing. Tests that call a handler such as cmdRight_Click() directly skip that step.
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void choose(QRadioButton* option) { click(option); }
    void showTab(int tab) { tabs().sstCommands()->setCurrentIndex(tab); }
    // Reads the Disabled colour group whatever state the box is in. The tests expect the button
    // colour there while the box is unusable and white once its option is chosen.
    static QColor base(const QLineEdit* box) { return box->palette().color(QPalette::Disabled, QPalette::Base); }
    static QColor buttonFace() { return QApplication::palette().color(QPalette::Button); }

    // A picture file in the temporary folder.
    std::string picture(const std::string& name, const QImage& image, const char* format) {
        // The format is passed apart from the name, so the extension can be chosen freely:
        // "scene.jpeg" is saved as JPG. A failed save is an EXPECT, since ASSERT cannot be used in
        // a function that returns a value.
        const std::string path = folder_.file(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << name;
        return path;
    }
    // A 40 x 30 picture: left half light, right half dark, and one pixel on each side of the threshold.
    static QImage halves() {
        // The grey of a pixel is the mean of its three colours: (200 + 190 + 180) / 3 = 190 for
        // the light half and (20 + 30 + 10) / 3 = 20 for the dark one. Both are far from the
        // threshold of 40, so a lossy format still gives the same black and white.
        QImage image(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) image.setPixel(x, y, x < 20 ? qRgb(200, 190, 180) : qRgb(20, 30, 10));
        // Both threshold pixels lie in the light half. One step of grey decides between them:
        // (0,0) stays white like its neighbours, and (1,0) turns into a single black dot.
        image.setPixel(0, 0, qRgb(40, 40, 41));   // grey 40.33: white at 40
        image.setPixel(1, 0, qRgb(39, 39, 40));   // grey 39.33: black at 40
        return image;
    }
    // What the slot shows now, as an image of its own, so a copy taken before a step can be
    // compared with one taken after it. An empty slot gives a null image.
    QImage thumbnail(int slot) { return pictures().imgPics(slot)->picture().toImage(); }
};

// ---- the command editor ----

TEST_F(CommandsTest, OpensWithTheLoadTabShownButUnusableAndTheOtherTabsReady) {
    // Looks at the state before EnableTab() or any script: the Load tab is in front with its
    // choices already made, yet none of its controls can be used.
    CommandTabs& t = tabs();
    EXPECT_EQ(t.sstCommands()->currentIndex(), 0);
    EXPECT_EQ(t.sstCommands()->count(), 4);
    const char* captions[] = {"&Load", "&Reset", "&Clear", "&Float Mirrors"};
    // tabText() returns the caption with its "&", so the access keys are checked along with the
    // words.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.sstCommands()->tabText(i).toStdString(), captions[i]);

    EXPECT_TRUE(t.optLoadCom(0)->isChecked());
    EXPECT_TRUE(t.optLoadArg(2)->isChecked());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(t.optLoadCom(i)->isEnabled());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(t.optLoadArg(i)->isEnabled());
    EXPECT_FALSE(t.cmdApply()->isEnabled());
    EXPECT_FALSE(t.scrChangeBlocks(0)->isEnabled());

    EXPECT_TRUE(t.optRes(2)->isChecked());
    EXPECT_TRUE(t.scrChangeBlocks(1)->isEnabled()) << "the Reset spinner is usable from the start";
    EXPECT_TRUE(t.cmdResApply()->isEnabled());
    EXPECT_TRUE(t.optClrCom(0)->isChecked());
    EXPECT_TRUE(t.optClrArg(2)->isChecked());
    EXPECT_FALSE(t.scrChangeBlocks(2)->isEnabled());
    EXPECT_TRUE(t.cmdClrApply()->isEnabled());
    EXPECT_TRUE(t.cmdPark()->isEnabled());

    for (QLineEdit* box : {t.txtSingle(), t.txtMultiple(), t.txtResSingle(), t.txtResMultiple(), t.txtClrSingle(),
                           t.txtClrMultiple()}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        EXPECT_TRUE(box->text().isEmpty());
        EXPECT_EQ(base(box), buttonFace()) << box->objectName().toStdString();
    }
    // The three spinners belong to Load, Reset and Clear in this order. Their range is that of the
    // block numbers, 1 to 16, and the page step is 1 too, so a click in the trough moves by one
    // block as an arrow does.
    for (int i = 0; i < 3; ++i) {
        QScrollBar* s = t.scrChangeBlocks(i);
        EXPECT_EQ(s->orientation(), Qt::Vertical);
        EXPECT_EQ(s->minimum(), 1);
        EXPECT_EQ(s->maximum(), 16);
        EXPECT_EQ(s->value(), 1);
        EXPECT_EQ(s->singleStep(), 1);
        EXPECT_EQ(s->pageStep(), 1);
    }
    // Turning the Reset spinner writes its number into the grey box all the same.
    t.scrChangeBlocks(1)->setValue(5);
    // "Global" is still chosen on this tab, so the number is shown but the box stays disabled;
    // Apply goes by the option and not by the text.
    EXPECT_EQ(t.txtResSingle()->text().toStdString(), "5");
    EXPECT_FALSE(t.txtResSingle()->isEnabled());
}

// Walks through the four tabs and compares the script once at the end, so the order of the rows is
// checked as well as their text.
TEST_F(CommandsTest, EachTabsApplyAddsExactlyItsRows) {
    CommandTabs& t = tabs();
    // The Load tab starts disabled, and without this call the clicks on its options and its Apply
    // would have no effect.
    ready().commands().EnableTab();

    // Load and Reset, a single block from the spinner at 7.
    choose(t.optLoadCom(1));
    choose(t.optLoadArg(0));
    EXPECT_TRUE(t.txtSingle()->isEnabled());
    EXPECT_EQ(base(t.txtSingle()), QColor(255, 255, 255));
    t.scrChangeBlocks(0)->setValue(7);
    click(t.cmdApply());

    // Reset, a block list typed into its box.
    showTab(CommandTabs::ResetTab);
    choose(t.optRes(1));
    // The window is asked for its focus widget and not the application, because the application
    // has one only while a window is active, which an offscreen run need not give.
    EXPECT_EQ(t.txtResMultiple()->window()->focusWidget(), t.txtResMultiple()) << "the list box takes the focus";
    QTest::keyClicks(t.txtResMultiple(), "1-3,5");
    click(t.cmdResApply());

    // Clear, "Global", whatever the spinner shows.
    showTab(CommandTabs::ClearTab);
    // The 9 must not turn up in the script: the Clear tab still has "Global" chosen, and that
    // decides the argument row.
    t.scrChangeBlocks(2)->setValue(9);
    click(t.cmdClrApply());
    choose(t.optClrCom(1));
    click(t.cmdClrApply());

    showTab(CommandTabs::FloatTab);
    click(t.cmdPark());

    // Five commands make nine rows. Four of them bring an argument row, and "Float Mirrors" takes
    // none. The single block reads "Block 7", while a list reads "Blocks" followed by the text as
    // typed.
    EXPECT_EQ(rows(), (Rows{{"Load and Reset", true}, {"Block 7", false}, {"Reset", true}, {"Blocks 1-3,5", false},
                            {"Clear", true}, {"Global", false}, {"Clear and Reset", true}, {"Global", false},
                            {"Float Mirrors", true}}));
    EXPECT_TRUE(boxTexts().empty());
}

// Each list fails in another way: blank, one above the highest block, a range running downwards,
// and an empty entry between two commas. The empty entry gets the range message and the downward
// range the character message, so the wording is fixed here case by case.
TEST_F(CommandsTest, InvalidBlockListsShowTheParsersMessageAndAddNothing) {
    CommandTabs& t = tabs();
    showTab(CommandTabs::ClearTab);
    choose(t.optClrArg(1));
    const struct {
        const char* list;
        const char* message;
    } cases[] = {
        {"", "The block field must not be blank."},
        {"17", "Block numbers must be between 1 and 16."},
        {"3-1", "Invalid character in block string."},
        {"1,,2", "Block numbers must be between 1 and 16."},
    };
    for (const auto& c : cases) {
        // Boxes pile up in the recorder. Without clearing, the second case would compare two
        // messages with one.
        recorder_->clear();
        t.txtClrMultiple()->setText(c.list);
        click(t.cmdClrApply());
        EXPECT_EQ(boxTexts(), std::vector<std::string>{c.message}) << c.list;
        EXPECT_EQ(t.txtClrMultiple()->text().toStdString(), c.list) << "the list stays for correction";
    }
    // Checked once after the loop: a row added by any of the lists would still be there.
    EXPECT_TRUE(rows().empty());
}

TEST_F(CommandsTest, BlockListBoxesKeepOnlyDigitsCommasAndDashesWithTheCaretInPlace) {
    CommandTabs& t = tabs();
    showTab(CommandTabs::ResetTab);
    // The list option has to be chosen first, since the box is disabled until then.
    choose(t.optRes(1));
    QLineEdit* box = t.txtResMultiple();

    QTest::keyClicks(box, "1-3");
    QTest::keyClicks(box, "x");  // at the end: gone, caret at the end
    EXPECT_EQ(box->text().toStdString(), "1-3");
    EXPECT_EQ(box->cursorPosition(), 3);

    box->setCursorPosition(1);
    // With the caret at 1 the key makes "1a-3" and moves the caret to 2. Taking the letter out
    // leaves "1-3" with the caret still at 2, now behind the dash.
    QTest::keyClicks(box, "a");  // in the middle: gone, caret one to the right of where it was typed
    EXPECT_EQ(box->text().toStdString(), "1-3");
    EXPECT_EQ(box->cursorPosition(), 2);

    // Back to the end before typing on; from position 2 the same keys would give "1-,53".
    box->setCursorPosition(3);
    QTest::keyClicks(box, ",5");
    EXPECT_EQ(box->text().toStdString(), "1-3,5");

    // Pasting letters only leaves the box empty.
    box->clear();
    QGuiApplication::clipboard()->setText("abc def");
    box->paste();
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(CommandsTest, APasteTooLongForTheFilterIsRefusedAndTheBoxKeepsItsText) {
    CommandTabs& t = tabs();
    showTab(CommandTabs::ClearTab);
    choose(t.optClrArg(1));
    QLineEdit* box = t.txtClrMultiple();
    QTest::keyClicks(box, "1,2");
    // The text consists of digits, which the filter lets through, so its length alone is the
    // ground for the refusal.
    QGuiApplication::clipboard()->setText(QString(40000, QChar('7')));
    box->paste();
    EXPECT_EQ(box->text().toStdString(), "1,2");
    // ASSERT, because the next line reads element 0 and would run off an empty list.
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_NE(boxTexts()[0].find("32767"), std::string::npos) << boxTexts()[0];

    // Up to the limit a paste goes in (and is filtered as typing is).
    recorder_->clear();
    // The box is emptied first so that the pasted text alone makes up the 32767 characters, the
    // longest that is still accepted.
    box->clear();
    QGuiApplication::clipboard()->setText(QString(32767, QChar('x')));
    box->paste();
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_TRUE(boxTexts().empty());
}

// The three tabs have options and spinners of the same kind. A handler that took the wrong index
// would show here as a change on a tab that was not touched.
TEST_F(CommandsTest, OptionsAndSpinnersActOnTheirOwnTabOnly) {
    CommandTabs& t = tabs();
    ready().commands().EnableTab();
    choose(t.optLoadArg(0));
    t.scrChangeBlocks(0)->setValue(4);

    showTab(CommandTabs::ResetTab);
    choose(t.optRes(1));
    // Choosing a list on the Reset tab switches off that tab's spinner (index 1). The Load spinner
    // (index 0) and its number 4 must stay as they were.
    EXPECT_FALSE(t.scrChangeBlocks(1)->isEnabled());
    EXPECT_TRUE(t.scrChangeBlocks(0)->isEnabled());
    EXPECT_EQ(t.txtSingle()->text().toStdString(), "4");

    // The upper arrow lowers the number, the lower one raises it.
    QScrollBar* spinner = t.scrChangeBlocks(0);
    // From 4, one step down gives 3 and two steps up give 5; the box is read as text because the
    // spinner writes into it on every change.
    spinner->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(t.txtSingle()->text().toStdString(), "3");
    spinner->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    spinner->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(t.txtSingle()->text().toStdString(), "5");
    // At the maximum a further step has no effect, so the box can never show 17.
    spinner->setValue(16);
    spinner->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(t.txtSingle()->text().toStdString(), "16");

    // "Global" empties and disables both boxes of its tab.
    choose(t.optLoadArg(2));
    EXPECT_TRUE(t.txtSingle()->text().isEmpty());
    EXPECT_FALSE(t.txtSingle()->isEnabled());
    EXPECT_EQ(base(t.txtSingle()), buttonFace());
    EXPECT_FALSE(t.scrChangeBlocks(0)->isEnabled());
}

// EnableTab() leaves the choice on "Global", so the spinner is usable while both boxes stay grey.
// That differs from choosing "Global" by hand, which switches the spinner off.
TEST_F(CommandsTest, EnableTabMakesTheLoadTabUsableAndGlobalStillWinsOverTheSpinner) {
    CommandTabs& t = tabs();
    ready().commands().EnableTab();
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(t.optLoadCom(i)->isEnabled());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.optLoadArg(i)->isEnabled());
    EXPECT_TRUE(t.cmdApply()->isEnabled());
    EXPECT_TRUE(t.scrChangeBlocks(0)->isEnabled());
    EXPECT_FALSE(t.txtSingle()->isEnabled());
    EXPECT_FALSE(t.txtMultiple()->isEnabled());

    t.scrChangeBlocks(0)->setValue(12);
    EXPECT_EQ(t.txtSingle()->text().toStdString(), "12") << "the grey box shows the spinner";
    click(t.cmdApply());
    // The 12 in the grey box is not taken over: the option decides, so the argument row reads
    // "Global".
    EXPECT_EQ(rows(), (Rows{{"Load", true}, {"Global", false}}));
}

TEST_F(CommandsTest, OpeningAScriptOfTwoRowsEnablesTheLoadTab) {
    const std::string file = folder_.file("two.txt");
    // The first character of a line in a script file gives the kind of row, 1 for a command and 2
    // for its argument, and is not part of the text. Lines end in CR LF.
    writeBytes(file, "1Reset\r\n2Global\r\n");
    // The answer is queued before the command runs, because the file dialog is answered from the
    // queue while the command is still at work.
    files_->queueFile(file);
    ready().mnuOpenScript_Click();
    EXPECT_TRUE(tabs().cmdApply()->isEnabled());
}

TEST_F(CommandsTest, TheScriptWindowsInsertGoesThroughTheCurrentTab) {
    CommandTabs& t = tabs();
    // Two commands; the second selected.
    showTab(CommandTabs::ResetTab);
    click(t.cmdResApply());
    showTab(CommandTabs::ClearTab);
    click(t.cmdClrApply());
    // The grid now holds Reset, Global, Clear, Global in rows 0 to 3. Row 3 is the argument of
    // Clear, yet the insertion goes in front of the Clear command in row 2, so a command and its
    // argument are never parted.
    script().grid().setRow(3);

    showTab(CommandTabs::FloatTab);
    // Insert builds no row itself; it has the tab in front apply its choice, which is why the
    // Float tab was shown first.
    script().cmdGridControls_Click(program::GridControl::Insert);
    EXPECT_EQ(rows(), (Rows{{"Reset", true}, {"Global", false}, {"Float Mirrors", true}, {"Clear", true},
                            {"Global", false}}));

    // An insert that the editor refuses leaves the insertion pending for the next row added.
    script().grid().setRow(0);
    showTab(CommandTabs::ResetTab);
    choose(t.optRes(1));
    script().cmdGridControls_Click(program::GridControl::Insert);
    // The refused insert changes no row, but its place in front of row 0 is remembered.
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"The block field must not be blank."});
    QTest::keyClicks(t.txtResMultiple(), "2");
    click(t.cmdResApply());
    // The later Apply uses the remembered place: "Reset" with "Blocks 2" comes first and is not
    // added at the end.
    EXPECT_EQ(rows(), (Rows{{"Reset", true}, {"Blocks 2", false}, {"Reset", true}, {"Global", false},
                            {"Float Mirrors", true}, {"Clear", true}, {"Global", false}}));
}

// An INS that the editor refused must not reach into the next script: neither into one opened from a
// file (which a plain Save would then rewrite without a row) nor into a new one.
TEST_F(CommandsTest, ARefusedInsertEndsWithNewAndOpen) {
    CommandTabs& t = tabs();
    // Leaves the program with an insertion pending and an answer ready for the save question. An
    // ASSERT in here leaves the lambda only, and the test goes on behind the call.
    auto refusedInsert = [&] {
        showTab(CommandTabs::ResetTab);
        click(t.cmdResApply());
        click(t.cmdResApply());
        script().grid().setRow(2);
        choose(t.optRes(1));  // a block list, left blank
        // Drops the boxes shown by the steps above, so that the comparison below sees the one from
        // Insert alone.
        recorder_->clear();
        click(ready().script().cmdGridControls(5));
        ASSERT_EQ(boxTexts(), std::vector<std::string>{"The block field must not be blank."});
        // Makes sure the insertion really is pending; otherwise New and Open would have nothing to
        // end and the test would prove nothing.
        ASSERT_TRUE(ready().session().state().g_bInsertMode);
        recorder_->queueAnswer(ui::IDNO);  // "Save the current script?"
    };

    const std::string file = folder_.file("kept.txt");
    // Three commands, the last without an argument, so the file has five lines. It is compared
    // byte for byte after the save, line ends included.
    const std::string bytes = "1Load\r\n2Block 1\r\n1Reset\r\n2Global\r\n1Float Mirrors\r\n";
    writeBytes(file, bytes);
    refusedInsert();
    files_->queueFile(file);
    ready().mnuOpenScript_Click();
    EXPECT_EQ(rows(), (Rows{{"Load", true}, {"Block 1", false}, {"Reset", true}, {"Global", false},
                            {"Float Mirrors", true}}));
    EXPECT_EQ(ready().script().windowTitle().toStdString(), "Script - " + file);
    // No file name is queued: the plain Save goes to the path just opened.
    ready().mnuSaveScript_Click();
    EXPECT_EQ(readBytes(file), bytes);
    // Counts commands and not rows: Load, Reset and Float Mirrors make 3, although the grid has
    // five rows.
    EXPECT_EQ(ready().session().state().g_iCommandCount, 3);

    refusedInsert();
    ready().mnuNewScript_Click();
    showTab(CommandTabs::ClearTab);
    // After New, an ordinary Apply adds to the empty script. An insertion still pending would have
    // aimed at a row of the script that is gone.
    click(t.cmdClrApply());
    EXPECT_EQ(rows(), (Rows{{"Clear", true}, {"Global", false}}));
}

TEST_F(CommandsTest, ClosingTheWindowHidesItWithItsChoices) {
    CommandTabs& t = tabs();
    showTab(CommandTabs::ClearTab);
    choose(t.optClrArg(1));
    QTest::keyClicks(t.txtClrMultiple(), "4-6");
    // Closing hides the window and keeps its widgets, so the reference t remains usable and View
    // brings back the same tab, option and text.
    ready().commands().close();
    EXPECT_FALSE(ready().commands().isVisible());
    ready().mnuViewCommands_Click();
    EXPECT_TRUE(ready().commands().isVisible());
    EXPECT_EQ(t.sstCommands()->currentIndex(), CommandTabs::ClearTab);
    EXPECT_TRUE(t.optClrArg(1)->isChecked());
    EXPECT_EQ(t.txtClrMultiple()->text().toStdString(), "4-6");
}

// ---- the picture list ----

// The headers of a 24-bit bitmap file of the given size, without its pixels.
std::string HugeBitmapHeader(int32_t width, int32_t height) {
    // 54 bytes are the 14 of the file header and the 40 of the info header that follows it. Fields
    // not set below stay zero, which stands for no compression.
    std::string h(54, '\0');
    // Writes a value low byte first, as bitmap files store numbers: 40000 is 9C40 in hexadecimal
    // and goes in as 40, 9C, 00, 00.
    const auto put = [&h](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    h[0] = 'B', h[1] = 'M';
    put(2, 54, 4);   // file size as written
    put(10, 54, 4);  // pixels start here
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    // One colour plane, then 24 bits per pixel. At 40000 by 40000 that promises 4,800,000,000
    // bytes of pixels in a file that ends after its headers.
    put(26, 1, 2);
    put(28, 24, 2);
    return h;
}

// Selection and zoom are separate states that share the frames: the selected slot has the solid
// frame, and zooming hides it until the big picture closes.
TEST_F(CommandsTest, SelectionWrapsAroundAndZoomKeepsTheFramesApart) {
    PictureList& p = pictures();
    EXPECT_EQ(p.selectedImage(), 0);
    EXPECT_TRUE(p.ImageBorder(0)->solid());
    click(ready().commands().findChild<QPushButton*>("cmdLeft"));
    // There are six slots, 0 to 5, so one step left from the first lands on the last and one step
    // right leads back.
    EXPECT_EQ(p.selectedImage(), 5);
    EXPECT_TRUE(p.ImageBorder(5)->solid());
    EXPECT_FALSE(p.ImageBorder(0)->solid());
    p.cmdRight_Click();
    EXPECT_EQ(p.selectedImage(), 0);
    p.imgPics_Click(2);
    EXPECT_EQ(p.selectedImage(), 2);

    // Zoom, move on, zoom back: the new slot's frame shows; the old one stays hidden.
    p.cmdZoom_Click();
    // isHidden() asks for the widget's own state, so the result does not depend on whether the
    // windows around it are on the screen.
    EXPECT_FALSE(p.imgBig()->isHidden());
    EXPECT_TRUE(p.ImageBorder(2)->isHidden());
    p.cmdRight_Click();
    p.imgBig_DblClick();
    EXPECT_TRUE(p.imgBig()->isHidden());
    EXPECT_FALSE(p.ImageBorder(3)->isHidden());
    EXPECT_TRUE(p.ImageBorder(3)->solid());
    EXPECT_TRUE(p.ImageBorder(2)->isHidden());
    EXPECT_FALSE(p.ImageBorder(2)->solid());
    // A double click on a thumbnail selects it and zooms.
    QTest::mouseDClick(p.imgPics(4), Qt::LeftButton);
    EXPECT_EQ(p.selectedImage(), 4);
    EXPECT_FALSE(p.imgBig()->isHidden());
}

TEST_F(CommandsTest, InsertingAPictureFillsTheSelectedSlotWithItsPreview) {
    PictureList& p = pictures();
    const std::string bmp = picture("halves.bmp", halves(), "BMP");
    // A slot other than the first is selected, so that the empty slot 0 can show below that the
    // picture went to the selection.
    p.imgPics_Click(1);
    files_->queueFile(bmp);
    p.InsertImage();

    const auto requests = files_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Select Source File");
    EXPECT_EQ(requests[0].flags, 36868u);
    EXPECT_EQ(requests[0].filter,
              "Bitmaps (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|GIF (*.gif)|*.gif|JBX Source File (*.jbx)|*.jbx");
    // Filters are counted from 1, so this is the bitmap entry, and 4 is the converted frame file.
    EXPECT_EQ(requests[0].filterIndex, 1);
    EXPECT_EQ(requests[0].kind, ui::FileDialogKind::Open);

    EXPECT_EQ(p.slot(1).FileName.toStdString(), bmp);
    EXPECT_FALSE(p.slot(1).Mirror);
    EXPECT_TRUE(rows().empty()) << "the script waits for >>";
    // Taking a picture also makes the Load tab usable, as a script with rows does.
    EXPECT_TRUE(tabs().cmdApply()->isEnabled());
    // Exactly one change to busy and one back; a nested or repeated change would lengthen the
    // list.
    EXPECT_EQ(pointerChanges(), (std::vector<bool>{true, false}));

    const QImage shown = thumbnail(1);
    ASSERT_EQ(shown.size(), QSize(40, 30));
    EXPECT_EQ(shown.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(30, 5), qRgb(0, 0, 0));
    // The two threshold pixels: a grey of 40.33 comes out white and 39.33 black at the start-up
    // threshold of 40.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_TRUE(thumbnail(0).isNull());

    // This is the >> button. It takes the selected slot and adds a command row and a row with the
    // file's path.
    p.Command4_Click();
    EXPECT_EQ(rows(), (Rows{{"Image", true}, {bmp, false}}));
}

TEST_F(CommandsTest, MirroredPicturesPreviewMirroredAndGoIntoTheScriptAsMirrored) {
    PictureList& p = pictures();
    // The box is read when the picture is inserted, so it has to be checked before.
    p.chkMirror()->setChecked(true);
    const std::string bmp = picture("halves.bmp", halves(), "BMP");
    files_->queueFile(bmp);
    p.InsertImage();
    const QImage shown = thumbnail(0);
    EXPECT_EQ(shown.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(30, 5), qRgb(255, 255, 255));
    // Mirroring runs left to right, so column x moves to 39 - x. The threshold pixel from (0,0) is
    // found at (39,0), still white.
    EXPECT_EQ(shown.pixel(39, 0), qRgb(255, 255, 255));
    EXPECT_TRUE(p.slot(0).Mirror);
    // The slot keeps the choice in force when it was filled.
    p.chkMirror()->setChecked(false);
    click(ready().commands().findChild<QPushButton*>("Command4"));
    EXPECT_EQ(rows(), (Rows{{"Image ( Mirror )", true}, {bmp, false}}));
}

TEST_F(CommandsTest, EveryPictureFormatPreviewsAndTheThresholdAppliesToTheNextOnly) {
    PictureList& p = pictures();
    const std::string jpg = picture("halves.jpg", halves(), "JPG");
    const std::string png = picture("halves.png", halves(), "PNG");  // any picture the readers know
    const std::string gif = folder_.file("halves.gif");
    // The GIF is made by an outside program because Qt reads this format but does not write it.
    // The program has to be on the path; ASSERT stops the test if it fails.
    ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(png), QString::fromStdString(gif)}), 0);

    int slot = 0;
    for (const std::string& file : {jpg, gif}) {
        p.imgPics_Click(slot);
        files_->queueFile(file);
        p.InsertImage();
        const QImage shown = thumbnail(slot);
        ASSERT_EQ(shown.size(), QSize(40, 30)) << file;
        // The samples lie in the middle of each half, away from the edge at column 20, where JPEG
        // blurs the colours, and from the two threshold pixels in the top row.
        EXPECT_EQ(shown.pixel(10, 15), qRgb(255, 255, 255)) << file;
        EXPECT_EQ(shown.pixel(30, 15), qRgb(0, 0, 0)) << file;
        ++slot;
    }
    // A threshold above the light half: the next picture previews black, the earlier ones stay.
    ready().session().state().g_iCutoff = 200;
    p.imgPics_Click(slot);
    files_->queueFile(png);
    p.InsertImage();
    EXPECT_EQ(thumbnail(slot).pixel(10, 15), qRgb(0, 0, 0));
    EXPECT_EQ(thumbnail(0).pixel(10, 15), qRgb(255, 255, 255));
}

TEST_F(CommandsTest, AFileThatIsNoPictureChangesNothingAndSaysSo) {
    PictureList& p = pictures();
    const std::string bmp = picture("halves.bmp", halves(), "BMP");
    files_->queueFile(bmp);
    // Slot 0 is filled first, so that a failed insert can be seen to leave the old name and the
    // old preview alone.
    p.InsertImage();
    const QImage before = thumbnail(0);

    const std::string frame = folder_.file("frame.jbx");
    // As long as a converted frame, 98304 bytes, but without any picture header.
    writeBytes(frame, std::string(98304, '\x0F'));
    std::string truncated = readBytes(bmp);
    truncated.resize(20);  // not even the whole header
    writeBytes(folder_.file("truncated.bmp"), truncated);
    writeBytes(folder_.file("empty.gif"), "");
    writeBytes(folder_.file("huge.bmp"), HugeBitmapHeader(40000, 40000));

    for (const std::string& file : {frame, folder_.file("truncated.bmp"), folder_.file("empty.gif"),
                                    folder_.file("huge.bmp")}) {
        recorder_->clear();
        files_->queueFile(file);  // under a picture filter: read as a picture
        p.InsertImage();
        ASSERT_EQ(boxTexts().size(), 1u) << file;
        EXPECT_NE(boxTexts()[0].find(file), std::string::npos) << boxTexts()[0];
        EXPECT_EQ(p.slot(0).FileName.toStdString(), bmp) << file;
        EXPECT_EQ(thumbnail(0), before) << file;
        // The pointer must be given back on the failing path too, or the program would look busy
        // for good.
        EXPECT_FALSE(pointer_->busy()) << file;
    }
    EXPECT_TRUE(rows().empty());
}

TEST_F(CommandsTest, APictureTooWideForThePixelRoutinesTakesTheSlotWithoutAPreview) {
    PictureList& p = pictures();
    const std::string bmp = picture("halves.bmp", halves(), "BMP");
    files_->queueFile(bmp);
    p.InsertImage();
    const QImage before = thumbnail(0);

    // 8,192 pixels of 32 bits make rows longer than the routines' 16-bit counts: the preview ends quietly.
    const std::string wide = picture("wide.bmp", QImage(8192, 2, QImage::Format_RGB32), "BMP");
    // A row of the wide picture takes 8192 x 4 = 32768 bytes, one more than the 32767 a signed
    // 16-bit count can hold. The mirror box is checked to show that the slot takes over this
    // choice even without a preview.
    p.chkMirror()->setChecked(true);
    files_->queueFile(wide);
    p.InsertImage();
    EXPECT_EQ(p.slot(0).FileName.toStdString(), wide);
    EXPECT_TRUE(p.slot(0).Mirror);
    // The slot already names the new file while its thumbnail still shows the earlier picture.
    EXPECT_EQ(thumbnail(0), before);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_TRUE(tabs().cmdApply()->isEnabled());
    EXPECT_FALSE(pointer_->busy());
}

TEST_F(CommandsTest, AConvertedFrameFileGoesIntoTheScriptAtOnceByTheFilterChosen) {
    PictureList& p = pictures();
    const std::string bmp = picture("halves.bmp", halves(), "BMP");
    files_->queueFile(bmp);
    p.InsertImage();
    const QImage before = thumbnail(0);

    // A picture picked under the fourth filter is taken as a converted frame file, mirror box ignored.
    p.chkMirror()->setChecked(true);
    files_->queueFile(bmp, 4);
    p.InsertImage();
    // Both rows are there without a press on >>, and the command reads "Image" even with the
    // mirror box checked.
    EXPECT_EQ(rows(), (Rows{{"Image", true}, {bmp, false}}));
    EXPECT_FALSE(p.slot(0).Mirror);
    EXPECT_EQ(thumbnail(0), before) << "the thumbnail keeps what it showed";
    EXPECT_TRUE(boxTexts().empty());

    // Del empties the slot and its thumbnail; the selection and the script stay.
    p.cmdDelete_Click();
    EXPECT_TRUE(p.slot(0).FileName.isEmpty());
    EXPECT_TRUE(thumbnail(0).isNull());
    EXPECT_EQ(p.selectedImage(), 0);
    p.Command4_Click();
    // The two rows are those from before; deleting a slot does not take its picture out of the
    // script.
    EXPECT_EQ(rows().size(), 2u) << ">> on an empty slot adds nothing";
}

// Three dialogs are cancelled: the one for inserting, then the first of a conversion, then the
// second after a source was chosen. The source x.bmp does not exist, and no box appears, so
// nothing is read before both names are known.
TEST_F(CommandsTest, CancelledDialogsChangeNothing) {
    PictureList& p = pictures();
    files_->queueCancel();
    p.InsertImage();
    files_->queueCancel();
    click(ready().commands().findChild<QPushButton*>("cmdConvert"));
    files_->queueFile(folder_.file("x.bmp"));
    files_->queueCancel();
    click(ready().commands().findChild<QPushButton*>("cmdConvert"));
    EXPECT_TRUE(p.slot(0).FileName.isEmpty());
    // The pointer never turned busy, as work starts only after the last dialog.
    EXPECT_TRUE(pointerChanges().empty());
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_FALSE(tabs().cmdApply()->isEnabled());
}

// The frame the control itself makes of a picture.
std::string ControlFrame(program::DeviceControl& control, const std::string& file, int16_t mirror) {
    // A byte array with lower bound 0, which the control fills. Of its 98305 elements the first
    // 98304 are compared with the converted file.
    automation::Variant image = automation::Variant::array(automation::SafeArrayCreateVector(automation::VT_UI1, 0, 98305));
    EXPECT_EQ(control.LoadImageFileToBuffer(QString::fromStdString(file), image, mirror != 0), 1) << file;
    // The data pointer holds only between the access and unaccess calls, so the bytes are copied
    // into the string before the array is released.
    void* data = nullptr;
    EXPECT_EQ(automation::SafeArrayAccessData(image.parray(), &data), automation::S_OK);
    std::string frame(static_cast<const char*>(data), 98304);
    automation::SafeArrayUnaccessData(image.parray());
    return frame;
}

TEST_F(CommandsTest, ConWritesTheFrameFileTheControlMakesOfThePicture) {
    PictureList& p = pictures();
    program::DeviceControl& control = ready().session().control();
    const std::string bmp = picture("scene.bmp", halves(), "BMP");
    const std::string jpg = picture("scene.JPG", halves(), "JPG");
    const std::string jpeg = picture("scene.jpeg", halves(), "JPG");
    const std::string gif = folder_.file("Scene.GIF");
    // The "GIF:" prefix fixes the output format whatever the name looks like. The capitals in
    // "Scene.GIF" and "scene.JPG" check that the case of an extension does not matter.
    ASSERT_EQ(QProcess::execute("convert", {QString::fromStdString(bmp), "GIF:" + QString::fromStdString(gif)}), 0);

    struct Case {
        std::string source;
        bool mirror;
        bool viaBitmap;
    };
    // A bitmap goes to the control directly, while a .jpg or .gif is first turned into
    // DestBitmap.bmp, which stays in the folder. The last member of each case says whether that
    // file is expected.
    for (const Case& c : {Case{bmp, false, false}, Case{bmp, true, false}, Case{jpg, false, true}, Case{gif, true, true}}) {
        recorder_->clear();
        files_->clear();
        // Removed before each pass, so a bitmap left by an earlier one cannot pass for this one's.
        // Removing a file that is not there is no error.
        std::filesystem::remove(folder_.file("DestBitmap.bmp"));
        p.chkMirror()->setChecked(c.mirror);
        const std::string dest = folder_.file("out");  // no extension is added
        // The conversion asks for the source first and the destination second; the answers are
        // used up in the order they are queued.
        files_->queueFile(c.source);
        files_->queueFile(dest);
        p.cmdConvert_Click();

        const auto requests = files_->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].title, "Open File");
        EXPECT_EQ(requests[0].filter, "All Files (*.*)|*.*");
        EXPECT_EQ(requests[1].title, "Save As");
        EXPECT_EQ(requests[1].kind, ui::FileDialogKind::Save);
        EXPECT_EQ(requests[1].filter, "JBX Source File (*.jbx)|*.jbx");
        EXPECT_EQ(requests[1].flags, 36868u);

        EXPECT_EQ(boxTexts(), std::vector<std::string>{"The Image has been converted!"}) << c.source;
        EXPECT_EQ(recorder_->shown().at(0).caption, "Convert Image");
        EXPECT_EQ(recorder_->shown().at(0).style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
        EXPECT_EQ(std::filesystem::exists(folder_.file("DestBitmap.bmp")), c.viaBitmap) << c.source;
        const std::string frame = readBytes(dest);
        ASSERT_EQ(frame.size(), 98304u);
        // The file must match the control's own result for the original source, also where the
        // program went through the bitmap. EXPECT_TRUE on the comparison keeps a failure from
        // printing both frames.
        EXPECT_TRUE(frame == ControlFrame(control, c.source, c.mirror ? -1 : 0)) << c.source;
        EXPECT_FALSE(pointer_->busy());
    }

    // A four-letter jpeg goes to the control under its own name, which refuses it with its own message.
    recorder_->clear();
    // The last pass left this file behind, and its absence is what shows below that no bitmap was
    // made.
    std::filesystem::remove(folder_.file("DestBitmap.bmp"));
    files_->queueFile(jpeg);
    files_->queueFile(folder_.file("jpeg.jbx"));
    p.cmdConvert_Click();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error reading image file"});
    EXPECT_FALSE(std::filesystem::exists(folder_.file("DestBitmap.bmp")));
    // A refused picture leaves no destination file either.
    EXPECT_FALSE(std::filesystem::exists(folder_.file("jpeg.jbx")));
}

// A frame file that cannot be written to its end is the control's own failure: the box names the member
// the control refused, and the pointer is back before it shows.
TEST_F(CommandsTest, ConIntoAFullDeviceShowsTheControlsRefusal) {
    // This Linux device can be opened for writing, but each write fails as if the disk were full,
    // so the failure comes after the file was opened.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    PictureList& p = pictures();
    files_->queueFile(picture("scene.bmp", halves(), "BMP"));
    files_->queueFile("/dev/full");
    p.cmdConvert_Click();
    // One box and no success message after it; ASSERT, because the lines below read element 0.
    ASSERT_EQ(recorder_->shown().size(), 1u);
    EXPECT_EQ(recorder_->shown()[0].text, "The image could not be converted: The device control refused ConvertImage: " +
                                              automation::hresultName(automation::DISP_E_EXCEPTION));
    EXPECT_EQ(recorder_->shown()[0].caption, "Convert Image");
    EXPECT_EQ(recorder_->shown()[0].style, ui::MB_OK | ui::MB_ICONSTOP);
    EXPECT_FALSE(pointer_->busy());
}

}  // namespace
}  // namespace jbxtest
