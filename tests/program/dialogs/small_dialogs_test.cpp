// frmDiagnostics, frmAdjust, frmEEPromAdd and frmParFrequency through the real windows on the simulated
// board, with recorders answering every message.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "core/dialogs.h"
#include "dialog_fixture.h"
#include "gui/frm_commands.h"
#include "gui/frm_diagnostics.h"
#include "gui/frm_small_dialogs.h"
#include "gui/spinner_list.h"

namespace jbxtest {
namespace {

using program::frmAdjust;
using program::frmDiagnostics;
using program::frmEEPromAdd;
using program::frmParFrequency;

// The tests open each small dialog on the main window, work its controls and compare the results
// with the status window, the recorded messages or the program's state. For a modal dialog,
// whenModal has to be called before the menu action, because the action does not return until the
// dialog closes; the prepared function runs inside the dialog's event loop. The Adjust Image
// dialog is not modal, so the test handles it directly after opening it. Here, four diagnostics
// buttons have to write the same lines as the listings called directly.
TEST_F(DialogTest, DiagnosticsButtonsRunTheListingsWithTheEndpointOfTheirOwnList) {
    plugBoard();
    auto& w = mainWindow();
    auto& session = w.session();
    // What each listing writes, run directly, to compare with what the buttons write.
    const auto listing = [&](auto run) {
        // Comparing these lines with the buttons' output later relies on each reading holding just
        // the latest listing, not everything written so far.
        run();
        return windowStatusLines();
    };
    const auto endPoint6 = listing([&] { session.listings().GetEndPointDesc(6); });
    const auto status2 = listing([&] { session.listings().GetEndPointStatus(2); });
    const auto device = listing([&] { session.listings().GetDeviceDesc(); });
    const auto firmware = listing([&] { session.listings().GetFirmwareRevision(); });
    // If the two texts were equal, a button that took its endpoint from the wrong list would go
    // unnoticed.
    ASSERT_NE(endPoint6, status2);

    std::vector<std::vector<std::string>> seen;
    whenModal<frmDiagnostics>([&](frmDiagnostics& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Diagnostics");
        EXPECT_EQ(d.List1(0)->currentItem()->text().toStdString(), "2");
        EXPECT_EQ(d.List1(1)->currentItem()->text().toStdString(), "2");
        // Only the first list moves, to "6", while the second stays on "2". Button 2 therefore has
        // to list endpoint 6 and button 5 the status of endpoint 2; exchanged lists would give
        // other lines.
        d.List1(0)->scrollToLine(1);  // the Descriptors list scrolled to "6"
        EXPECT_EQ(d.List1(0)->currentItem()->text().toStdString(), "6");
        d.Command(2)->click();
        seen.push_back(windowStatusLines());
        d.Command(5)->click();
        seen.push_back(windowStatusLines());
        d.Command(1)->click();
        seen.push_back(windowStatusLines());
        d.Command(7)->click();
        seen.push_back(windowStatusLines());
        EXPECT_TRUE(d.isVisible());  // no button closes the dialog
        const char* captions[] = {"Device", "End Point", "Configuration", "Device", "End Point", "Get Status",
                                  "Firmware Revision", "Reboot"};
        // Buttons are numbered from 1 and the captions from 0. Button 8, "Reboot", is checked for
        // its caption only and is not clicked.
        for (int i = 1; i <= 8; ++i) EXPECT_EQ(d.Command(i)->text().toStdString(), captions[i - 1]);
    });
    w.action("mnuTesting")->trigger();
    // The function filled this list from within the dialog's event loop; had no dialog appeared,
    // it would be empty and the indexing below would run past its end.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], endPoint6);
    EXPECT_EQ(seen[1], status2);
    EXPECT_EQ(seen[2], device);
    EXPECT_EQ(seen[3], firmware);
}

TEST_F(DialogTest, AdjustImageStoresANumberOnApplyAndRefusesTextThatIsNone) {
    auto& w = mainWindow();
    // This is a reference into the session's state, so the checks below see what Apply stores
    // without fetching it again.
    int16_t& cutoff = w.session().state().g_iCutoff;
    EXPECT_EQ(cutoff, program::kDefaultCutoff);
    w.action("mnuImage")->trigger();  // View > Adjust Image: frmCommands.AdjustImage
    frmAdjust* dialog = nullptr;
    for (auto* top : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<frmAdjust*>(top); a && a->isVisible()) dialog = a;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Adjust Image");
    EXPECT_EQ(dialog->lstcutoffText()->text().toStdString(), "40");
    ASSERT_EQ(dialog->lstcutoffList()->count(), 9);
    EXPECT_EQ(dialog->lstcutoffList()->item(8)->text().toStdString(), "200");

    // None of these fits a 16-bit signed number: "abc" and the empty text are no numbers, 70000 is
    // above 32767 and -40000 is below -32768. Each one has to leave the 40 in place and the dialog
    // open.
    for (const char* refused : {"abc", "70000", "", "-40000"}) {
        SCOPED_TRACE(refused);
        recorder_->clear();
        dialog->lstcutoffText()->setText(QString::fromLatin1(refused));
        dialog->Command2()->click();
        EXPECT_EQ(recorder_->texts(), std::vector<std::string>{program::kCutoffRefused});
        EXPECT_EQ(cutoff, 40);
        EXPECT_TRUE(dialog->isVisible());
    }
    dialog->lstcutoffList()->setCurrentRow(3);  // picking "100" fills the edit field
    EXPECT_EQ(dialog->lstcutoffText()->text().toStdString(), "100");
    dialog->lstcutoffText()->setText("75");
    QPointer<frmAdjust> guard(dialog);
    dialog->Command2()->click();
    EXPECT_EQ(cutoff, 75);
    // A deferred delete waits for the event loop, which this test does not run, so it is delivered
    // by hand before the guard is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());  // closed and unloaded

    auto* again = program::ShowAdjustImage(w.session().ui(), cutoff, &w);
    EXPECT_EQ(again->lstcutoffText()->text().toStdString(), "75");
    again->lstcutoffText()->setText("12.5");
    // The same "12.5" is entered twice: Cancel leaves 75 stored, and only Apply in the newly
    // opened dialog changes it.
    again->Command1()->click();  // Cancel
    EXPECT_EQ(cutoff, 75);
    again = program::ShowAdjustImage(w.session().ui(), cutoff, &w);
    again->lstcutoffText()->setText("12.5");
    again->Command2()->click();
    EXPECT_EQ(cutoff, 12);  // halves to even
}

// Merely moving the focus into the list must not overwrite a typed value, while an arrow key or a
// click there must. The typed "100" is also the text of row 3, so the clicks use row 4, "120", to
// make a change visible.
TEST_F(DialogTest, TabbingIntoTheThresholdListPicksNoLineAndApplyKeepsTheTypedValue) {
    auto& w = mainWindow();
    int16_t& cutoff = w.session().state().g_iCutoff;
    frmAdjust* dialog = program::ShowAdjustImage(w.session().ui(), cutoff, &w);
    QApplication::processEvents();
    auto* edit = dialog->lstcutoffText();
    auto* list = dialog->lstcutoffList();
    edit->setFocus();
    edit->setText("100");
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(edit->text().toStdString(), "100");
    // The arrow keys and a click in the list still pick a line.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(edit->text().toStdString(), list->currentItem()->text().toStdString());
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    EXPECT_EQ(edit->text().toStdString(), "120");
    edit->setText("100");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    EXPECT_EQ(edit->text().toStdString(), "120");  // the selected line clicked again is picked again
    edit->setText("100");
    // The edit field says "100" while the list still has "120" selected. Leaving the list by Tab
    // and applying has to store the field's number, 100.
    QTest::keyClick(list, Qt::Key_Tab);
    dialog->Command2()->click();
    EXPECT_EQ(cutoff, 100);
}

// The address shown on opening has to come from the board: it starts as 3, is set to 1, and the
// second opening shows 0x01.
TEST_F(DialogTest, EEPromAddressFollowsTheReadBack) {
    simboard::BoardConfig config;
    config.eepromAddress = 3;
    auto board = plugBoard(config);
    auto& w = mainWindow();
    whenModal<frmEEPromAdd>([](frmEEPromAdd& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "EEProm Address");
        EXPECT_EQ(d.AddCombo()->currentText().toStdString(), "0x03");
        EXPECT_EQ(d.Command1()->text().toStdString(), "Set Address");
        d.AddCombo()->setCurrentIndex(0);
        d.Command1()->click();
    });
    w.action("mnuSetEEAdd")->trigger();
    EXPECT_EQ(windowStatusLines(), std::vector<std::string>{"EEProm Address set to 0x01"});
    EXPECT_EQ(board->eepromAddress(), 1);

    whenModal<frmEEPromAdd>([](frmEEPromAdd& d) {
        EXPECT_EQ(d.AddCombo()->currentText().toStdString(), "0x01");
        // The index is a row and not an address: row 0 stands for 0x01 and row 1 for 0x03, as the
        // status line below confirms.
        d.AddCombo()->setCurrentIndex(1);
        d.Command1()->click();
    });
    w.action("mnuSetEEAdd")->trigger();
    EXPECT_EQ(windowStatusLines(), std::vector<std::string>{"EEProm Address set to 0x03"});
}

TEST_F(DialogTest, EEPromAddressWithoutABoardShowsTheFirstLineAndReportsTheError) {
    auto& w = mainWindow();
    bool closed = false;
    whenModal<frmEEPromAdd>([&](frmEEPromAdd& d) {
        EXPECT_EQ(d.AddCombo()->currentText().toStdString(), "0x01");
        d.Command1()->click();
        // Visibility is noted inside the function because whenModal rejects a dialog still open
        // afterwards, which would hide a button that failed to close it.
        closed = !d.isVisible();
    });
    w.action("mnuSetEEAdd")->trigger();
    EXPECT_TRUE(closed);
    EXPECT_EQ(windowStatusLines(), std::vector<std::string>{"Error setting EEProm Address"});
}

TEST_F(DialogTest, TheFrequencyDialogWithoutFrequencyMembersSelectsNothingAndSaysSoOnApply) {
    plugBoard();
    auto& w = mainWindow();
    frmParFrequency dialog(w.session().control(), w.session().ui(), &w);
    // The dialog is a local variable, so Qt must not delete it when it closes; its own destructor
    // runs at the end of the test.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Set Frequency");
    ASSERT_EQ(dialog.lstFreq()->count(), 4);
    EXPECT_EQ(dialog.lstFreq()->item(0)->text().toStdString(), "120 MHZ");
    EXPECT_EQ(dialog.lstFreq()->currentRow(), -1);
    dialog.show();
    // A line is selected before Apply, so the refusal cannot be put down to an empty selection.
    dialog.lstFreq()->scrollToLine(2);
    EXPECT_EQ(dialog.lstFreq()->currentItem()->text().toStdString(), "30 MHZ");
    recorder_->clear();
    dialog.Command2()->click();
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{program::kFrequencyRefused});
    EXPECT_TRUE(dialog.isVisible());  // Apply keeps the dialog open
    dialog.Command1()->click();
    EXPECT_FALSE(dialog.isVisible());

    // The four offered frequencies map to rows 0 to 3, and 0 shares row 3 with 10. A frequency
    // without a line, such as 50, and no frequency at all both give -1, which a Qt list uses for
    // no current row.
    const std::vector<std::pair<std::optional<int16_t>, int>> lines{
        {120, 0}, {60, 1}, {30, 2}, {10, 3}, {0, 3}, {50, -1}, {std::nullopt, -1}};
    for (const auto& [f, line] : lines) EXPECT_EQ(program::FrequencyLineFor(f), line);
}

}  // namespace
}  // namespace jbxtest
