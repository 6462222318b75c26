// The platform/ui adapters the program uses: the filter form, the Qt file dialog built from a request,
// the busy pointer and the program's title on boxes without one.
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/platform_ui.h"
#include "ui/filedialog.h"
#include "ui/messagebox.h"
#include "ui/pointer.h"

namespace {

// Fields separated by bars are read in twos, a shown text and then its patterns, so four fields
// give two entries.
TEST(FileDialogAdapter, FilterPairs) {
    const auto entries = ui::parseFilter("Veltrix 4700 files (*.iic)|*.iic|All files (*.*)|*.*");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Veltrix 4700 files (*.iic)");
    EXPECT_EQ(entries[0].patterns, "*.iic");
    EXPECT_EQ(entries[1].patterns, "*.*");
    // Equal text and patterns still make one entry: these two fields are a single pair, not two
    // filters.
    EXPECT_EQ(ui::parseFilter("*.txt|*.txt").size(), 1u);
    EXPECT_TRUE(ui::parseFilter("").empty());
    // Three fields leave the last text without patterns, so only "odd" with "*.a" becomes an
    // entry.
    EXPECT_EQ(ui::parseFilter("odd|*.a|dangling").size(), 1u);
}

// Cancels the dialog that opens next, after looking at it.
template <class Look>
void whenTheDialogOpensCancel(Look look) {
    // Call this before show(), which blocks: the zero timer fires inside the dialog's own event
    // loop. The lambda copies look because this function has returned by then, but whatever look
    // captures by reference must outlive the show() call.
    QTimer::singleShot(0, [look] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                look(*dialog);
                // Rejecting ends the dialog's loop, which lets the blocked show() return as
                // cancelled.
                dialog->reject();
                return;
            }
        }
        ADD_FAILURE() << "no file dialog";
    });
}

TEST(FileDialogAdapter, TheQtDialogTakesEverySettingOfTheRequest) {
    ui::FileDialogRequest r;
    r.kind = ui::FileDialogKind::Save;
    r.title = "Save Script";
    r.filter = "Text (*.txt)|*.txt;*.log|All files (*.*)|*.*";
    // The index counts from 1, so 2 selects "All files (*.*)", the second pair.
    r.filterIndex = 2;
    r.defaultExt = ".txt";
    r.fileName = "/tmp/Script1.txt";
    r.flags = ui::OFN_OVERWRITEPROMPT | ui::OFN_HIDEREADONLY;
    whenTheDialogOpensCancel([](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Save Script");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        // A text that names its patterns is shown as it stands; one that names others gets its own after it.
        EXPECT_EQ(d.nameFilters(), (QStringList{"Text (*.txt) (*.txt *.log)", "All files (*.*)"}));
        EXPECT_EQ(d.selectedNameFilter().toStdString(), "All files (*.*)");
        EXPECT_EQ(d.defaultSuffix().toStdString(), "txt");
        // The option is a negative one: OFN_OVERWRITEPROMPT in the request leaves it off. The open
        // request in the next test lacks the flag and expects it on.
        EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(d.directory().absolutePath().toStdString(), "/tmp");
    });
    const auto answer = ui::DefaultFileDialogs().show(r);
    EXPECT_TRUE(answer.cancelled);
    // A cancelled dialog returns no name, even though the request proposed one.
    EXPECT_EQ(answer.fileName, "");
}

TEST(FileDialogAdapter, EachFilterIsShownOnceAsWrittenAndAWildcardNameOnlySetsTheFolder) {
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        {"Veltrix 4700 files (*.iic)|*.iic|All files (*.*)|*.*", {"Veltrix 4700 files (*.iic)", "All files (*.*)"}},
        {"Bitmaps (*.bmp)|*.bmp|JPEG (*.jpg)|*.jpg|GIF (*.gif)|*.gif|JBX Source File (*.jbx)|*.jbx",
         {"Bitmaps (*.bmp)", "JPEG (*.jpg)", "GIF (*.gif)", "JBX Source File (*.jbx)"}},
        {"*.txt|*.txt", {"*.txt"}},
        {"Scripts|*.txt", {"Scripts (*.txt)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        ui::FileDialogRequest r;
        r.kind = ui::FileDialogKind::Open;
        r.filter = c.filter;
        r.fileName = "/tmp/*.iic";
        r.flags = ui::OFN_FILEMUSTEXIST;
        // Holding c by reference works because show() runs this callback before the loop moves on
        // to the next case.
        whenTheDialogOpensCancel([&c](QFileDialog& d) {
            EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
            EXPECT_EQ(d.nameFilters(), c.shown);
            // No filterIndex is set here, so the first filter is the selected one.
            EXPECT_EQ(d.selectedNameFilter(), c.shown.front());
            EXPECT_EQ(d.directory().absolutePath().toStdString(), "/tmp");
            EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
        });
        EXPECT_TRUE(ui::DefaultFileDialogs().show(r).cancelled);
    }
}

// The pointer's shape over whatever is shown now.
Qt::CursorShape pointerShape() {
    // Qt returns null when no override cursor is set. That reads as an arrow here, just like an
    // override that is itself an arrow.
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

TEST(BusyPointer, AMessageBoxOrFileDialogShowsTheDefaultPointerAndTheHourglassComesBackAfter) {
    ui::DefaultBusyPointer busy;
    busy.setBusy(true);
    ASSERT_EQ(pointerShape(), Qt::WaitCursor);
    // Starting from the hourglass makes the check below fail if the callback never runs.
    Qt::CursorShape overBox = Qt::WaitCursor;
    QTimer::singleShot(0, [&overBox] {
        overBox = pointerShape();
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    ui::DefaultMessageBoxes().show({"Verification Complete", "Veltrix 4700", ui::MB_OK, 0});
    EXPECT_EQ(overBox, Qt::ArrowCursor);
    // The test has not touched the busy state since setBusy(true), so closing the box has to bring
    // the hourglass back.
    EXPECT_EQ(pointerShape(), Qt::WaitCursor);

    overBox = Qt::WaitCursor;
    whenTheDialogOpensCancel([&overBox](QFileDialog&) { overBox = pointerShape(); });
    ui::DefaultFileDialogs().show({});
    EXPECT_EQ(overBox, Qt::ArrowCursor);
    EXPECT_EQ(pointerShape(), Qt::WaitCursor);

    // Work that ends while the box is up takes its pointer along.
    QTimer::singleShot(0, [&busy] {
        // Busy ends inside the box's loop, so closing the box must not restore an hourglass.
        busy.setBusy(false);
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
    ui::DefaultMessageBoxes().show({"text", "", ui::MB_OK, 0});
    // Checked for null rather than through pointerShape(), which would also accept a leftover
    // arrow override.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(PlatformUi, BoxesWithoutATitleBearTheProgramsAndThePointerGoesToTheInstalledOne) {
    // The recorders take the calls for as long as they are in scope, so no real box opens and
    // nothing has to answer one.
    ui::ScopedMessageRecorder boxes;
    ui::ScopedPointerRecorder pointer;
    program::PlatformUi ui;
    ui.messageBox("text", "", ui::MB_OK);
    ui.messageBox("text", "Script", ui::MB_OK);
    EXPECT_EQ(boxes->shown().at(0).caption, "Veltrix 4700");
    EXPECT_EQ(boxes->shown().at(1).caption, "Script");
    {
        // The scope sets busy when built and clears it when destroyed. The inner block ends it
        // before the changes are read, giving exactly true, then false.
        program::BusyScope busy(ui);
        EXPECT_TRUE(pointer->busy());
    }
    EXPECT_EQ(pointer->changes(), (std::vector<bool>{true, false}));
}

}  // namespace
