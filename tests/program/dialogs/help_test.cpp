// Help > Contents, F1 and the toolbar's help button open the help's default topic beside the program in
// the program's help viewer; a missing help is reported in the viewer.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTextBrowser>
#include <QToolButton>

#include "dialog_fixture.h"
#include "ui/helpviewer.h"

namespace jbxtest {
namespace {

// The tests work the help from the main window, through the menu action and the toolbar button,
// and check which topic is asked for or displayed. The first reads the requests back from the
// fixture's help_; the second installs a viewer launcher, finds its window among the top-level
// widgets, and puts the earlier launcher back at the end.
class HelpTest : public DialogTest {
protected:
    // A closed viewer may still be a top-level widget, so only a visible one counts; null means
    // that none is open.
    ui::HelpViewer* viewer() {
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<ui::HelpViewer*>(top); v && v->isVisible()) return v;
        return nullptr;
    }
};

// F1 is checked as the action's shortcut, not pressed, so two requests are expected: one from the
// menu, one from the button.
TEST_F(HelpTest, EveryWayIntoTheHelpAsksForTheDefaultTopicBesideTheProgram) {
    auto& w = mainWindow();
    w.action("mnuHelpContents")->trigger();
    EXPECT_EQ(w.action("mnuHelpContents")->shortcut(), QKeySequence(Qt::Key_F1));
    w.buttonByKey("help")->click();
    const std::string topic = folder_.file("JBX4700Help/index.html");
    EXPECT_EQ(help_->shown(), (std::vector<std::string>{topic, topic}));
}

TEST_F(HelpTest, TheViewerShowsTheInstalledHelpOrSaysThatItIsMissing) {
    auto& w = mainWindow();
    auto previous = ui::setHelpLauncher(std::make_shared<ui::HelpViewerLauncher>());
    w.action("mnuHelpContents")->trigger();
    auto* missing = viewer();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->browser()->toPlainText().contains(
        ui::missingHelpText(QString::fromStdString(folder_.file("JBX4700Help/index.html")))));

    // QFile::copy does not create folders, so the target folder has to exist before the loop.
    QDir().mkpath(QString::fromStdString(folder_.file("JBX4700Help")));
    for (const auto& name : QDir(JBX_HELP_BUILD_DIR).entryList(QDir::Files))
        QFile::copy(QStringLiteral(JBX_HELP_BUILD_DIR "/") + name, QString::fromStdString(folder_.file("JBX4700Help/")) + name);
    w.action("mnuHelpContents")->trigger();
    auto* shown = viewer();
    ASSERT_EQ(shown, missing);  // the one help window, now with the contents
    EXPECT_EQ(shown->browser()->documentTitle().toStdString(), "Veltrix 4700 Controller Help");
    shown->browser()->setSource(QUrl("dialogs.html#about"));
    EXPECT_EQ(shown->browser()->documentTitle().toStdString(), "The dialogs");
    shown->backAction()->trigger();
    EXPECT_EQ(shown->browser()->documentTitle().toStdString(), "Veltrix 4700 Controller Help");
    shown->close();
    ui::setHelpLauncher(previous);
}

}  // namespace
}  // namespace jbxtest
