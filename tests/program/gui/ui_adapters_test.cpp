// The platform/ui adapters the program uses: the filter form, the Qt file dialog built from a request,
// the busy pointer and the program's title on boxes without one.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/platform_ui.h"
#include "ui/filedialog.h"
#include "ui/messagebox.h"
#include "ui/pointer.h"

namespace {

TEST(FileDialogAdapter, FilterPairs) {
    const auto entries = ui::parseFilter("Veltrix 4700 files (*.iic)|*.iic|All files (*.*)|*.*");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Veltrix 4700 files (*.iic)");
    EXPECT_EQ(entries[0].patterns, "*.iic");
    EXPECT_EQ(entries[1].patterns, "*.*");
    EXPECT_EQ(ui::parseFilter("*.txt|*.txt").size(), 1u);
    EXPECT_TRUE(ui::parseFilter("").empty());
    EXPECT_EQ(ui::parseFilter("odd|*.a|dangling").size(), 1u);
}

// Cancels the dialog that opens next, after looking at it.
template <class Look>
void whenTheDialogOpensCancel(Look look) {
    QTimer::singleShot(0, [look] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                look(*dialog);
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
    r.filterIndex = 2;
    r.defaultExt = ".txt";
    r.fileName = "/tmp/Script1.txt";
    r.flags = ui::OFN_OVERWRITEPROMPT | ui::OFN_HIDEREADONLY;
    whenTheDialogOpensCancel([](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Save Script");
        EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(d.nameFilters(), (QStringList{"Text (*.txt) (*.txt *.log)", "All files (*.*) (*.*)"}));
        EXPECT_EQ(d.selectedNameFilter().toStdString(), "All files (*.*) (*.*)");
        EXPECT_EQ(d.defaultSuffix().toStdString(), "txt");
        EXPECT_FALSE(d.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(d.directory().absolutePath().toStdString(), "/tmp");
    });
    const auto answer = ui::DefaultFileDialogs().show(r);
    EXPECT_TRUE(answer.cancelled);
    EXPECT_EQ(answer.fileName, "");
}

TEST(FileDialogAdapter, OpenWithAWildcardNameAndAFileThatMustExist) {
    ui::FileDialogRequest r;
    r.kind = ui::FileDialogKind::Open;
    r.filter = "All files (*.*)|*.*";
    r.fileName = "/tmp/*.iic";
    r.flags = ui::OFN_FILEMUSTEXIST;
    whenTheDialogOpensCancel([](QFileDialog& d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(d.nameFilters().front().toStdString(), "*.iic (*.iic)");
        EXPECT_TRUE(d.testOption(QFileDialog::DontConfirmOverwrite));
    });
    EXPECT_TRUE(ui::DefaultFileDialogs().show(r).cancelled);
}

TEST(PlatformUi, BoxesWithoutATitleBearTheProgramsAndThePointerGoesToTheInstalledOne) {
    ui::ScopedMessageRecorder boxes;
    ui::ScopedPointerRecorder pointer;
    program::PlatformUi ui;
    ui.messageBox("text", "", ui::MB_OK);
    ui.messageBox("text", "Script", ui::MB_OK);
    EXPECT_EQ(boxes->shown().at(0).caption, "Veltrix 4700");
    EXPECT_EQ(boxes->shown().at(1).caption, "Script");
    {
        program::BusyScope busy(ui);
        EXPECT_TRUE(pointer->busy());
    }
    EXPECT_EQ(pointer->changes(), (std::vector<bool>{true, false}));
}

}  // namespace
