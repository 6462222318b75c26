// Printing from the main window: the question, the hourglass, the printout of the real script grid and
// status log on recording printers, and the message when no printer is available.
#include <QTest>

#include "core/script_document.h"
#include "dialog_fixture.h"
#include "gui/frm_script.h"
#include "gui/frm_status.h"
#include "ui/printer_recorder.h"

namespace jbxtest {
namespace {

// The tests print the script grid and the status log through the main window and examine what the
// recorders kept. Each printout starts with a question, so an answer has to be queued in recorder_
// before the call that prints. The outcome is then read from three places: the messages in
// recorder_, the documents in printers_, and the hourglass changes in pointer_. Counts of pointer
// changes are taken just before printing, because the main window may have caused some already.
class PrintWindowTest : public DialogTest {
protected:
    // The five rows get the indexes 0 to 4, with one command that has no argument between two that
    // have one. The grid is put back on row 0 so that a test can tell whether printing moved the
    // current row.
    void addScript() {
        auto& script = mainWindow().session().script();
        script.AddScriptRow(std::string("Load"), program::kCommandRow);
        script.AddScriptRow(std::string("Block 3"), program::kArgumentRow);
        script.AddScriptRow(std::string("Float Mirrors"), program::kCommandRow);
        script.AddScriptRow(std::string("Reset"), program::kCommandRow);
        script.AddScriptRow(std::string("Global"), program::kArgumentRow);
        script.grid().setRow(0);
    }
    std::vector<std::string> texts(const ui::RecordedDocument& doc) {
        std::vector<std::string> t;
        for (const auto& l : doc.lines) t.push_back(l.text);
        return t;
    }
    ui::ScopedPrinterRecorder printers_;
};

// After the answer No, the single message is the question itself, and the pointer's change count
// is the same as before the call.
TEST_F(PrintWindowTest, NoPrintsNothingAndLeavesThePointerAlone) {
    addScript();
    recorder_->queueAnswer(ui::IDNO);
    const size_t changes = pointer_->changes().size();
    mainWindow().mnuPrintScript_Click();
    ASSERT_EQ(recorder_->shown().size(), 1u);
    EXPECT_EQ(recorder_->shown()[0].text, "Print Script?");
    EXPECT_EQ(recorder_->shown()[0].caption, "Print");
    EXPECT_EQ(recorder_->shown()[0].style, ui::MB_YESNO);
    EXPECT_TRUE(printers_->documents().empty());
    EXPECT_EQ(pointer_->changes().size(), changes);
}

TEST_F(PrintWindowTest, TheScriptPrintsItsRowsInTheirKindsAndLeavesTheLastRowCurrent) {
    addScript();
    recorder_->queueAnswer(ui::IDYES);
    const size_t changes = pointer_->changes().size();
    mainWindow().session().Toolbar1_ButtonMenuClick("printScript");
    ASSERT_EQ(printers_->documents().size(), 1u);
    const auto& doc = *printers_->documents()[0];
    EXPECT_TRUE(doc.sent);
    // A blank line follows each argument row, while "Float Mirrors", which has no argument, runs
    // straight on to "Reset". The heading and its two blank lines take indexes 0 to 2, so lines[3]
    // is "Load" and lines[4] is "Block 3".
    EXPECT_EQ(texts(doc), (std::vector<std::string>{"Script", "", "", "Load", "Block 3", "", "Float Mirrors", "Reset",
                                                    "Global", "", "End Of Script"}));
    EXPECT_DOUBLE_EQ(doc.lines[3].x, 1.0);
    EXPECT_TRUE(doc.lines[3].font.bold);
    EXPECT_DOUBLE_EQ(doc.lines[4].x, 1.4);
    EXPECT_FALSE(doc.lines[4].font.bold);
    EXPECT_EQ(mainWindow().session().script().grid().Row(), 4);
    const auto after = pointer_->changes();
    // Only the changes made since the count was taken are compared: the hourglass goes on once and
    // off once.
    EXPECT_EQ(std::vector<bool>(after.begin() + long(changes), after.end()), (std::vector<bool>{true, false}));
}

TEST_F(PrintWindowTest, CtrlPInTheStatusWindowPrintsTheLogAndEveryPrintoutNumbersFromOne) {
    auto& w = mainWindow();
    auto& log = w.session().status();
    // Lines written during start-up would otherwise be printed along with the 120 added here.
    log.ClearStatus();
    for (int i = 0; i < 120; ++i) log.AddStatus("Line " + std::to_string(i));
    // Both answers are queued up front, one for the shortcut's printout and one for the menu's.
    recorder_->queueAnswer(ui::IDYES);
    recorder_->queueAnswer(ui::IDYES);
    emit w.status().ctrlKey('P');  // what the window's Ctrl+P shortcut calls
    w.mnuPrintStatus_Click();
    ASSERT_EQ(recorder_->texts(), (std::vector<std::string>{"Print Status?", "Print Status?"}));
    const auto docs = printers_->documents();
    ASSERT_EQ(docs.size(), 2u);
    for (const auto& doc : docs) {
        EXPECT_GE(doc->pages, 3);
        // The counter starts again with each document, so page numbers that ran on from the first
        // printout into the second would fail here.
        int footers = 0;
        for (const auto& l : doc->lines) {
            if (l.text.rfind("Page ", 0) == 0) {
                EXPECT_EQ(l.text, "Page " + std::to_string(++footers));
            }
        }
        EXPECT_EQ(footers, doc->pages);
        EXPECT_EQ(doc->lines.back().text, "End Of Status");
    }
}

// Two failures are played through: first no printer at all, so no document is begun, then a
// printer that fails during the job. Both have to end with a message and with the hourglass off.
TEST_F(PrintWindowTest, WithoutAPrinterTheUserIsToldAndNothingIsSent) {
    addScript();
    printers_->setNoPrinter(true);
    recorder_->queueAnswer(ui::IDYES);
    mainWindow().mnuPrintScript_Click();
    EXPECT_TRUE(printers_->documents().empty());
    ASSERT_EQ(recorder_->shown().size(), 2u);
    EXPECT_EQ(recorder_->shown()[1].text, ui::noPrinterMessage());
    EXPECT_EQ(recorder_->shown()[1].caption, "Print");
    EXPECT_FALSE(pointer_->busy());

    printers_->setNoPrinter(false);
    // The failure comes after the job has begun, so a document is recorded but stays unsent,
    // unlike in the first half where the list is empty.
    printers_->setFailAfterCalls(20);
    recorder_->clear();
    recorder_->queueAnswer(ui::IDYES);
    mainWindow().mnuPrintScript_Click();
    ASSERT_EQ(printers_->documents().size(), 1u);
    EXPECT_FALSE(printers_->documents()[0]->sent);
    EXPECT_EQ(recorder_->texts().back(), "The printer reported an error.");
    EXPECT_FALSE(pointer_->busy());
}

}  // namespace
}  // namespace jbxtest
