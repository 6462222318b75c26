// New, Open, Save and Save As of the script and the status log, with their questions and dialogs.
#include "../program_fixture.h"

namespace jbxtest {
namespace {

using program::kArgumentRow;
using program::kCommandRow;
using program::kScriptDocument;
using program::kStatusDocument;

// Adds to the shared fixture what the document tests need. Answers to questions and dialogs are
// queued before the call that uses them, and the recorded boxes and requests are checked
// afterwards.
class DocumentsTest : public ProgramTest {
protected:
    program::ScriptDocument& script() { return session().script(); }
    // Leaves a script of two rows, a command and its argument, that counts as modified. Replacing
    // or closing it therefore asks whether to save.
    void addRows() {
        script().AddScriptRow(std::string("Load"), kCommandRow);
        script().AddScriptRow(std::string("Block 1"), kArgumentRow);
    }
    // The titles of all file dialogs requested so far, in order, so a comparison also shows that
    // no further dialog appeared.
    std::vector<std::string> dialogTitles() const {
        std::vector<std::string> t;
        for (const auto& r : files_->requests()) t.push_back(r.title);
        return t;
    }
};

// The three calls differ in action and document, so a setting left over from the previous dialog
// would show in the next request.
TEST_F(DocumentsTest, TheDialogsAreSetUpCompletelyEachTime) {
    files_->queueCancel();
    session().OpenDocument(kScriptDocument);
    files_->queueCancel();
    session().SaveDocument(kStatusDocument);
    files_->queueCancel();
    session().SaveDocumentAs(kScriptDocument);
    const auto r = files_->requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].title, "Open Script");
    EXPECT_EQ(r[0].kind, ui::FileDialogKind::Open);
    EXPECT_EQ(r[0].fileName, "");
    EXPECT_EQ(r[1].title, "Save Status");
    EXPECT_EQ(r[1].kind, ui::FileDialogKind::Save);
    EXPECT_EQ(r[1].fileName, "Status1.txt");
    EXPECT_EQ(r[2].title, "Save Script");
    EXPECT_EQ(r[2].fileName, "");  // Save As offers no name
    // Filter, flags and the empty default extension are the same for opening and saving.
    for (const auto& q : r) {
        EXPECT_EQ(q.filter, "*.txt|*.txt");
        EXPECT_EQ(q.flags, 0x8806u);
        EXPECT_EQ(q.defaultExt, "");
    }
}

// Nothing has been logged by the test, and the question still comes. The script, in contrast, is
// asked about only when modified.
TEST_F(DocumentsTest, NewStatusAlwaysAsksAndYesWithoutAFileOffersStatus1) {
    recorder_->queueAnswer(ui::IDYES);
    files_->queueCancel();
    session().NewDocument(kStatusDocument);
    ASSERT_EQ(recorder_->shown().size(), 1u);
    EXPECT_EQ(recorder_->shown()[0].text, "Save the current status?");
    EXPECT_EQ(recorder_->shown()[0].caption, "Status");
    EXPECT_EQ(recorder_->shown()[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Save Status"});
    EXPECT_TRUE(session().state().m_bStatusIsNew);
}

TEST_F(DocumentsTest, NewScriptAsksOnlyWhenModifiedAndACancelledSaveStillDiscards) {
    // An unmodified script is replaced without a question, so no answer is queued for this call.
    session().NewDocument(kScriptDocument);
    EXPECT_TRUE(recorder_->shown().empty());
    addRows();
    recorder_->queueAnswer(ui::IDYES);
    // The answer is Yes but the save dialog is cancelled. The checks below show that the rows are
    // discarded all the same and the command count returns to 0.
    files_->queueCancel();
    session().NewDocument(kScriptDocument);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save the current script?"});
    EXPECT_EQ(files_->requests().at(0).fileName, "Script1.txt");
    EXPECT_EQ(script().grid().Rows(), 0);
    EXPECT_TRUE(script().IsScriptNew());
    EXPECT_EQ(session().state().g_iCommandCount, 0);
    EXPECT_EQ(script().caption().toStdString(), "Script - <New Script File>");
}

TEST_F(DocumentsTest, OpenScriptCancelledLeavesANewEmptyScript) {
    addRows();
    recorder_->queueAnswer(ui::IDNO);
    // This cancels the Open dialog, since the answer No brings up no save dialog. The script is
    // already gone by then.
    files_->queueCancel();
    session().OpenDocument(kScriptDocument);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save the current script?"});
    EXPECT_EQ(script().grid().Rows(), 0);
    EXPECT_TRUE(script().IsScriptNew());
}

TEST_F(DocumentsTest, OpenThenSaveRewritesWithoutADialog) {
    const std::string path = folder_.file("b.txt");
    // In a script file the first character gives the kind of row, 1 for a command and 2 for an
    // argument, and the rest of the line is its text.
    writeBytes(path, "1Load\r\n2Block 2\r\n");
    int tabsEnabled = 0;
    QObject::connect(&session(), &program::Session::enableCommandTabs, [&] { ++tabsEnabled; });
    files_->queueFile(path);
    session().OpenDocument(kScriptDocument);
    EXPECT_EQ(tabsEnabled, 1);
    EXPECT_EQ(script().caption().toStdString(), "Script - " + path);
    // Loading adds rows but must not count as a change, or the next Open would ask needlessly.
    EXPECT_FALSE(script().IsScriptModified());
    // One change on and one change off: the pointer is restored once the file is loaded.
    EXPECT_EQ(pointer_->changes(), (std::vector<bool>{true, false}));
    script().AddScriptRow(std::string("Float Mirrors"), kCommandRow);
    EXPECT_EQ(script().caption().toStdString(), "Script - " + path + "*");
    session().SaveDocument(kScriptDocument);
    EXPECT_EQ(files_->requests().size(), 1u);  // only the open dialog
    EXPECT_EQ(readBytes(path), "1Load\r\n2Block 2\r\n1Float Mirrors\r\n");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"The Script has been saved"});
    EXPECT_EQ(recorder_->shown()[0].caption, "Script");
    EXPECT_EQ(recorder_->shown()[0].style, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    EXPECT_FALSE(script().IsScriptModified());
}

// The counterpart of the two-row script above, which sends the signal once. With one row the
// script is loaded but the signal must not come.
TEST_F(DocumentsTest, ASingleRowScriptDoesNotEnableTheEditorsTabs) {
    writeBytes(folder_.file("one.txt"), "1Float Mirrors\r\n");
    int tabsEnabled = 0;
    QObject::connect(&session(), &program::Session::enableCommandTabs, [&] { ++tabsEnabled; });
    files_->queueFile(folder_.file("one.txt"));
    session().OpenDocument(kScriptDocument);
    EXPECT_EQ(tabsEnabled, 0);
    EXPECT_EQ(script().grid().Rows(), 1);
}

TEST_F(DocumentsTest, SaveAsAfterSaveAsksForANameAndTakesIt) {
    addRows();
    files_->queueFile(folder_.file("first.txt"));
    // The script has no file yet, so this plain Save also needs a dialog, which accounts for the
    // first of the two requests.
    session().SaveDocument(kScriptDocument);
    files_->queueFile(folder_.file("second"));  // typed without extension: used as typed
    session().SaveDocumentAs(kScriptDocument);
    ASSERT_EQ(files_->requests().size(), 2u);
    EXPECT_EQ(files_->requests()[1].fileName, "");
    // The name is taken without an added extension and becomes the script's current file.
    EXPECT_EQ(script().GetFilename(), folder_.file("second"));
    EXPECT_EQ(readBytes(folder_.file("second")), "1Load\r\n2Block 1\r\n");
}

TEST_F(DocumentsTest, TheStatusLogKeepsItsOwnFileApartFromTheScript) {
    const std::string a = folder_.file("A.txt"), b = folder_.file("B.txt");
    writeBytes(a, "old line\r\n");
    writeBytes(b, "1Reset\r\n2Global\r\n");
    // Answers the question asked before the status log is replaced. The script opened later is
    // unmodified and needs no answer.
    recorder_->queueAnswer(ui::IDNO);
    files_->queueFile(a);
    session().OpenDocument(kStatusDocument);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"old line"});
    files_->queueFile(b);
    session().OpenDocument(kScriptDocument);
    // The line is added after the script was opened. If both documents shared one file name, the
    // save below would go to B.txt.
    session().status().AddStatus(std::string("new line"));
    session().SaveDocument(kStatusDocument);
    EXPECT_EQ(files_->requests().size(), 2u);
    EXPECT_EQ(readBytes(a), "old line\r\nnew line\r\n");
    EXPECT_EQ(readBytes(b), "1Reset\r\n2Global\r\n");
    EXPECT_EQ(boxTexts().back(), "The Status has been saved");
}

TEST_F(DocumentsTest, AFailedOpenLeavesTheScriptNewSoSaveCannotOverwriteThatFile) {
    const std::string path = folder_.file("binary.txt");
    // The length is given so that the NUL byte is part of the content. Without it the string would
    // end before that byte.
    writeBytes(path, std::string("1Load\0", 6));
    files_->queueFile(path);
    session().OpenDocument(kScriptDocument);
    EXPECT_TRUE(script().IsScriptNew());
    // The name must be dropped along with the failed load. If it stayed, the Save below would
    // write the two new rows over the file without asking.
    EXPECT_EQ(script().GetFilename(), "");
    addRows();
    files_->queueCancel();
    session().SaveDocument(kScriptDocument);
    EXPECT_EQ(files_->requests().size(), 2u);  // Save asks for a name
    EXPECT_EQ(readBytes(path), std::string("1Load\0", 6));
}

TEST_F(DocumentsTest, AFailedSaveShowsItsErrorAndNeitherConfirmationNorSavedState) {
    addRows();
    // The directory does not exist, so the file cannot be created.
    files_->queueFile(folder_.file("missing/s.txt"));
    session().SaveDocument(kScriptDocument);
    ASSERT_EQ(boxTexts().size(), 1u);
    // Checks only the start of the message. The single box also shows that no confirmation
    // followed the error.
    EXPECT_EQ(boxTexts()[0].rfind("Error while saving the script", 0), 0u);
    EXPECT_TRUE(script().IsScriptModified());
    EXPECT_TRUE(script().IsScriptNew());
    // Clears the boxes of the script part, so that the count for the status log starts at zero.
    recorder_->clear();
    session().status().AddStatus(std::string("x"));
    files_->queueFile(folder_.file("missing/l.txt"));
    session().SaveDocument(kStatusDocument);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0].rfind("Error while saving the status", 0), 0u);
    EXPECT_TRUE(session().state().m_bStatusIsNew);
    EXPECT_EQ(session().state().m_sCurrentFileName, "");
}

TEST_F(DocumentsTest, NewAndOpenDoNothingWhileTheFileMenuIsOff) {
    plugBoard();
    session().AttachDevice();
    // The script is modified, so New would ask about it if the call were not ignored.
    addRows();
    session().EnableMenuToolbar(false);  // a run in progress
    session().NewDocument(kScriptDocument);
    session().OpenDocument(kStatusDocument);
    EXPECT_TRUE(recorder_->shown().empty());
    EXPECT_TRUE(files_->requests().empty());
    EXPECT_EQ(script().grid().Rows(), 2);
}

TEST_F(DocumentsTest, TheCloseQuestion) {
    session().MDIForm_QueryUnload();
    EXPECT_TRUE(recorder_->shown().empty());
    // The closing flag is set even when there is nothing to ask.
    EXPECT_TRUE(session().state().g_bClosing);
    addRows();
    recorder_->queueAnswer(ui::IDYES);
    // The cancelled dialog is the last thing requested: one question and one dialog, both for the
    // script and none for the status log.
    files_->queueCancel();
    session().MDIForm_QueryUnload();
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Save the current script?"});
    EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Save Script"});
}

}  // namespace
}  // namespace jbxtest
