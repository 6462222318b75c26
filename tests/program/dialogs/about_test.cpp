// frmAbout through Help > About on the simulated board: the rows for each hardware revision, without a
// board, the layout, and System Info over the machine's keys.
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "core/about_box.h"
#include "dialog_fixture.h"
#include "gui/frm_about.h"

namespace jbxtest {
namespace {

using program::frmAbout;

class AboutTest : public DialogTest {
protected:
    // Opens the box through the menu action and then looks for it among the top-level windows.
    // This works because the box is not modal: trigger() returns while it is open. The visibility
    // test passes over a box that was closed but still exists.
    frmAbout* openAbout() {
        mainWindow().action("mnuHelpAbout")->trigger();
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<frmAbout*>(top); a && a->isVisible()) return a;
        return nullptr;
    }
    void closeAbout(frmAbout* about) {
        // The pointer must not be used after this call: the posted deferred deletions are carried
        // out at once, so that an old box is not left over for the next openAbout().
        about->cmdOK()->click();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> rows(frmAbout* a) {
        return {a->lblGuiVersion()->text().toStdString(), a->lblOcxVersion()->text().toStdString(),
                a->lblDrvrVersion()->text().toStdString(), a->lblFwVersion()->text().toStdString(),
                a->lblHwVersion()->text().toStdString()};
    }
};

TEST_F(AboutTest, HardwareRevisionsShowAsLettersAToZAndOthersAsDashes) {
    // The values sit on both sides of each bound: 1 and 26 are the first and last revisions with a
    // letter, 0 and 27 the nearest without one.
    const std::vector<std::pair<uint8_t, const char*>> cases{{0, "----"}, {1, "A"}, {26, "Z"}, {27, "----"}};
    simboard::BoardConfig config;
    // The high byte comes before the point and the low byte after it: 0x0102 shows as "1.2".
    config.firmwareRev = 0x0102;
    auto board = plugBoard(config);
    for (const auto& [rev, letter] : cases) {
        SCOPED_TRACE(int(rev));
        // The previous board is taken off the bus first, and mnuGetDevice_Click then attaches the
        // one with the new revision, so the box does not show the old letter.
        bus().clear();
        config.hardwareRev = rev;
        plugBoard(config);
        mainWindow().mnuGetDevice_Click();
        auto* about = openAbout();
        ASSERT_TRUE(about);
        EXPECT_EQ(rows(about), (std::vector<std::string>{"1.4", "1.4\r\n", "1.0", "1.2", letter}));
        closeAbout(about);
    }
    for (uint8_t h = 1; h <= 26; ++h) EXPECT_EQ(program::HardwareRevisionLetter(h), std::string(1, char('A' + h - 1)));
}

TEST_F(AboutTest, WithoutABoardTheBoardRowsShowDashesAndTheLayoutIsAsDesigned) {
    auto* about = openAbout();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->windowTitle().toStdString(), "About Veltrix 4700 Controller");
    EXPECT_EQ(rows(about), (std::vector<std::string>{"1.4", "1.4\r\n", "----", "----", "----"}));
    EXPECT_TRUE(recorder_->texts().empty());  // no board costs no message
    EXPECT_EQ(about->lblTitle()->text().toStdString(), "Veltrix 4700");
    const char* captions[] = {"GUI Version: ", "OCX Version: ", "Driver Version: ", "Firmware Version: ",
                              "Hardware Version: "};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(about->caption(i)->text().toStdString(), captions[i]);
        // One pixel is 15 twips: 840 / 15 = 56, 1440 / 15 = 96 and 240 / 15 = 16. The third
        // caption, i = 2, is thus at y = 128.
        EXPECT_EQ(about->caption(i)->geometry(), QRect(56, 96 + 16 * i, 107, 15));  // 840, 1440 + 240 i twips
    }
    EXPECT_EQ(about->lblGuiVersion()->geometry().left(), 168);  // 2520 twips
    EXPECT_EQ(about->size(), QSize(333, 316));                  // 4995 x 4740 twips
    EXPECT_EQ(about->cmdOK()->text().toStdString(), "OK");
    EXPECT_EQ(about->cmdSysInfo()->text().toStdString(), "&System Info...");
    EXPECT_EQ(about->lblDisclaimer()->text().toStdString(), "");
    EXPECT_FALSE(about->isModal());
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(about->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(openAbout(), about);  // one about box while it is open
    closeAbout(about);
}

TEST_F(AboutTest, SystemInfoStartsTheRecordedToolOrSaysItIsUnavailable) {
    const std::string keys = folder_.file("machine.reg");  // the default: beside the program
    // Without the variable the keys are looked for beside the program, where machine.reg does not
    // exist yet, so the first click gives the message.
    ScopedEnv unset("JBX_MACHINE_REGISTRY", nullptr);
    auto* about = openAbout();
    ASSERT_TRUE(about);
    about->cmdSysInfo()->click();
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{program::kSysInfoUnavailable});
    EXPECT_EQ(recorder_->shown()[0].caption, "Veltrix 4700");

    // The file is written while the box is open, and the next click finds it: the keys are read at
    // each click. /bin/true stands in for the tool and exits at once.
    writeBytes(keys, "[SOFTWARE\\Microsoft\\Shared Tools\\MSINFO]\n\"PATH\"=\"/bin/true\"\n");
    recorder_->clear();
    about->cmdSysInfo()->click();
    EXPECT_TRUE(recorder_->texts().empty());  // started

    // The variable takes precedence over the file beside the program. That file still names a
    // tool, but other.reg is not there, so the message comes back.
    ScopedEnv elsewhere("JBX_MACHINE_REGISTRY", folder_.file("other.reg").c_str());
    about->cmdSysInfo()->click();
    EXPECT_EQ(recorder_->texts(), std::vector<std::string>{program::kSysInfoUnavailable});
    closeAbout(about);
}

}  // namespace
}  // namespace jbxtest
