// Start-up, the child windows and the View menu.
#include <QAction>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <thread>

#include "diagnostics/diagnostics.h"
#include "ui/messagebox.h"
#include <QMdiArea>
#include <QToolButton>

#include "gui/frm_commands.h"
#include "gui/frm_script.h"
#include "gui/frm_status.h"
#include "gui_fixture.h"

namespace jbxtest {
namespace {

TEST_F(WindowTest, StartsWithTheBoardAttachedAndItsThreeChildren) {
    plugBoard();
    auto& w = window();
    EXPECT_EQ(w.windowTitle().toStdString(), "  Veltrix 4700 Controller");
    EXPECT_EQ(windowStatusLines(), std::vector<std::string>{"Connected at high speed (USB 2.0)"});
    EXPECT_TRUE(w.commands().isVisible());
    EXPECT_TRUE(w.script().isVisible());
    EXPECT_TRUE(w.status().isVisible());
    EXPECT_EQ(w.script().windowTitle().toStdString(), "Script - <New Script File>");
    EXPECT_TRUE(w.action("mnuExecRun")->isEnabled());
    EXPECT_TRUE(w.button(8)->isEnabled());
    EXPECT_FALSE(w.action("mnuExecStop")->isEnabled());
    EXPECT_EQ(w.action("mnuViewStatus")->text().toStdString(), "Hide Status Window");
}

TEST_F(WindowTest, StartsWithoutABoard) {
    auto& w = window();
    EXPECT_EQ(programStatusLines(), std::vector<std::string>{"Device not attached"});
    for (const char* name : {"mnuExecRun", "mnuExecStep", "mnuExecNextStep", "mnuExecStop"})
        EXPECT_FALSE(w.action(name)->isEnabled()) << name;
    for (int index : {8, 9, 10}) EXPECT_FALSE(w.button(index)->isEnabled()) << index;
    EXPECT_TRUE(w.action("mnuConfigureLdFirmware")->isEnabled());
    EXPECT_TRUE(w.action("mnuConfigureVerifyFirmware")->isEnabled());
}

TEST_F(WindowTest, AClosedChildHidesAndKeepsItsContent) {
    auto& w = window();
    const auto lines = windowStatusLines();
    w.status().close();
    EXPECT_FALSE(w.status().isVisible());
    EXPECT_EQ(windowStatusLines(), lines);
    // Its caption still offers to hide it until the View menu acts; the toggle reads the real visibility.
    EXPECT_EQ(w.action("mnuViewStatus")->text().toStdString(), "Hide Status Window");
    w.action("mnuViewStatus")->trigger();
    EXPECT_TRUE(w.status().isVisible());
    EXPECT_EQ(w.action("mnuViewStatus")->text().toStdString(), "Hide Status Window");
    w.action("mnuViewStatus")->trigger();
    EXPECT_FALSE(w.status().isVisible());
    EXPECT_EQ(w.action("mnuViewStatus")->text().toStdString(), "Show Status Window");
}

}  // namespace
}  // namespace jbxtest

namespace jbxtest {
namespace {

TEST_F(WindowTest, ThePlatformsDiagnosticLinesFollowInTheStatusLog) {
    auto& w = window();
    std::thread([] { diagnostics::say("jbx4700: a line from another thread"); }).join();
    diagnostics::say("jbx4700: no permission to open the USB device");
    QApplication::processEvents();
    // After the attach's result line (and its own explanation, said once a process), in order.
    const auto lines = windowStatusLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Device not attached");
    EXPECT_EQ(lines[lines.size() - 2], "jbx4700: a line from another thread");
    EXPECT_EQ(lines.back(), "jbx4700: no permission to open the USB device");
    (void)w;
    window_.reset();
    diagnostics::Capture capture;  // with the window gone, lines go to the sink before it again
    diagnostics::say("after");
    QApplication::processEvents();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"after"});
}

// The platform's reason for a missing board is said while the control's box is up; the box is the real
// one, answered by its button, and the reason stays in the log after the attach's own line.
TEST_F(WindowTest, TheReasonForAMissingBoardFollowsTheAttachLineAfterTheControlsBox) {
    plugBoard();
    auto& w = window();  // a board was found: the next miss is explained anew
    bus().clear();
    const std::shared_ptr<ui::MessageBoxes> recorder = ui::messageBoxes();
    ui::setMessageBoxes(nullptr);
    std::vector<std::string> boxes;
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->buttons().isEmpty()) return;
        boxes.push_back(box->text().toStdString());
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    answer.start();
    w.action("mnuGetDevice")->trigger();
    answer.stop();
    ui::setMessageBoxes(recorder);
    QApplication::processEvents();

    EXPECT_EQ(boxes, std::vector<std::string>{"Failed to open communications with the device"});
    const auto lines = windowStatusLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Device not attached");
    EXPECT_EQ(lines[1].rfind("usbfn: no board found on ", 0), 0u) << lines[1];
    EXPECT_FALSE(w.action("mnuExecRun")->isEnabled());
}

// Without the control in the class registry the program says which registry file it searched and how to
// register into it, in its box and on standard error (read here while the box waits for its answer).
TEST(UnregisteredControl, TheMessageNamesTheRegistryFileSearched) {
    TempRegistry registry;  // an empty registry of its own
    std::string error;
    EXPECT_EQ(program::DeviceControl::create(&error), nullptr);
    const std::string where = "The class registry searched is " + registry.path() +
                              "; jbx-regsvr registers the control into that file";
    EXPECT_NE(error.find(where), std::string::npos) << error;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("JBX_CLASS_REGISTRY", QString::fromStdString(registry.path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.start(JBX4700_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray said;
    while (!said.contains("(see the README).") && program.waitForReadyRead(30000)) said += program.readAllStandardError();
    program.kill();
    program.waitForFinished();
    EXPECT_NE(said.toStdString().find(where), std::string::npos) << said.toStdString();
}

}  // namespace
}  // namespace jbxtest
