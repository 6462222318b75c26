// Load Firmware (AccessDevice with the control's results 0, 1 and 2), Verify Firmware and Reboot.
#include "../program_fixture.h"
#include "ui/dialog_gateway.h"

namespace jbxtest {
namespace {

using program::EnableItem;

// Runs the session's firmware load, verify and reboot commands against a simulated board and
// checks the status lines, message boxes, pointer and attach state they leave. attach() plugs in a
// board whose running revision decides whether the control asks before programming, then clears
// the recorder so that box counts start from zero. firmwareFile() writes to one fixed path, so a
// second call replaces the bytes behind a path handed out earlier. File choices and box answers
// are queues: each must be filled before the command that consumes it.
class FirmwareMenuTest : public ProgramTest {
protected:
    // An attached board at `revision` and a firmware file of 64 bytes with version 2.5.
    void attach(uint16_t revision) {
        simboard::BoardConfig config;
        config.firmwareRev = revision;
        board_ = plugBoard(config);
        ASSERT_TRUE(session().AttachDevice());
        recorder_->clear();
    }
    std::string firmwareFile(size_t size = 64) {
        std::string bytes(size, '\x5A');
        // The version is stored low byte first at offsets 5 and 6, so 05 02 reads as 2.5. Seven
        // bytes are the least that can hold it; a size of 0 must skip these writes, which would
        // land outside the string.
        if (size > 6) bytes[5] = 0x05, bytes[6] = 0x02;
        const std::string path = folder_.file("fw.iic");
        writeBytes(path, bytes);
        return path;
    }
    bool runEnabled() { return session().enabling()[EnableItem::mnuExecRun]; }

    ui::ScopedDialogRecorder dialogs_;
    std::shared_ptr<simboard::SimBoard> board_;
};

TEST_F(FirmwareMenuTest, TheFirmwareDialog) {
    files_->queueCancel();
    session().mnuConfigureLdFirmware_Click();
    ASSERT_EQ(files_->requests().size(), 1u);
    const auto r = files_->requests()[0];
    EXPECT_EQ(r.kind, ui::FileDialogKind::Open);
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.filter, "Veltrix 4700 files (*.iic)|*.iic|All files (*.*)|*.*");
    EXPECT_EQ(r.defaultExt, ".iic");
    EXPECT_EQ(r.flags, 0x9004u);
    EXPECT_EQ(r.fileName, folder_.path() + "/*.iic");
    // Cancel ends quietly with the default pointer.
    EXPECT_TRUE(statusLines().empty());
    EXPECT_FALSE(pointer_->busy());
    EXPECT_TRUE(recorder_->shown().empty());
}

TEST_F(FirmwareMenuTest, ResultOneLogsTheLoadAndTheBoardMustBeAttachedAgain) {
    attach(0x0000);  // a board at version 0 is programmed without a question
    files_->queueFile(firmwareFile());
    EXPECT_EQ(session().AccessDevice(), 1);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"The Firmware has been loaded."});
    EXPECT_EQ(boxTexts().size(), 1u);  // the control's own success box only
    // A finished load drops the attachment, and Run stays disabled until AttachDevice() succeeds
    // again.
    EXPECT_FALSE(session().state().m_bDeviceAttached);
    EXPECT_FALSE(runEnabled());
    EXPECT_TRUE(session().AttachDevice());
    EXPECT_TRUE(runEnabled());
}

TEST_F(FirmwareMenuTest, ResultTwoAddsNothingAndStillDetaches) {
    attach(0x0102);
    recorder_->queueAnswer(ui::IDNO);  // the control's question: keep the running firmware
    files_->queueFile(firmwareFile());
    // Declining the load returns 1, just as a finished load does. The difference shows in the log,
    // which still holds the line from attaching.
    EXPECT_EQ(session().AccessDevice(), 1);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Connected at high speed (USB 2.0)"});
    EXPECT_EQ(boxTexts().size(), 1u);  // the question
    EXPECT_FALSE(runEnabled());
}

TEST_F(FirmwareMenuTest, ResultZeroShowsTheProgramsError) {
    attach(0x0102);
    files_->queueFile(firmwareFile(0));  // an empty file: the control fails quietly
    EXPECT_EQ(session().AccessDevice(), 0);
    ASSERT_EQ(recorder_->shown().size(), 1u);
    EXPECT_EQ(recorder_->shown()[0].text, "Error while loading the firware.");
    EXPECT_EQ(recorder_->shown()[0].caption, "Error");
    EXPECT_EQ(recorder_->shown()[0].style, ui::MB_OK | ui::MB_ICONSTOP);
    // Unlike the two results above, a failed load keeps the board attached.
    EXPECT_TRUE(session().state().m_bDeviceAttached);
}

TEST_F(FirmwareMenuTest, WithoutABoardTheDownloadGetsTwoAndVerifyReportsAnError) {
    session().AttachDevice();
    const auto attachLines = statusLines();  // "Device not attached" and what the platform said about it
    EXPECT_EQ(attachLines.front(), "Device not attached");
    recorder_->clear();
    files_->queueFile(firmwareFile());
    session().mnuConfigureLdFirmware_Click();
    // The load adds no line of its own, so the log is still what the attach wrote. Comparing with
    // the saved copy avoids spelling out text that depends on the platform.
    EXPECT_EQ(statusLines(), attachLines);
    for (const auto& text : boxTexts()) EXPECT_NE(text, "Error while loading the firware.");
    EXPECT_FALSE(pointer_->busy());
    files_->queueFile(firmwareFile());
    session().mnuConfigureVerifyFirmware_Click();
    // The list holds this one line, so Verify has cleared the attach lines before writing its
    // result.
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Verification Error."});
}

TEST_F(FirmwareMenuTest, VerifyFirmware) {
    attach(0x0000);
    const std::string path = firmwareFile();
    files_->queueFile(path);
    // This load detaches the session, yet the verify below succeeds without another
    // AttachDevice().
    session().AccessDevice();
    files_->queueFile(path);
    session().mnuConfigureVerifyFirmware_Click();
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Verification completed successfully."});
    // Path and length stay the same while the board keeps the image loaded above, so the contents
    // alone cause the mismatch.
    writeBytes(path, std::string(64, '\x11'));
    files_->queueFile(path);
    session().mnuConfigureVerifyFirmware_Click();
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Verification Error."});
    // Cancel leaves the log untouched.
    files_->queueCancel();
    session().mnuConfigureVerifyFirmware_Click();
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Verification Error."});
    EXPECT_FALSE(pointer_->busy());
}

// The firmware file the README offers to try: version 1.3, taken in place of 1.2 and verified.
TEST_F(FirmwareMenuTest, TheShippedStandInLoadsAndVerifies) {
    attach(0x0102);
    const std::string standIn = std::string(JBX_EXAMPLES_DIR) + "/standin.iic";
    const std::string image = readBytes(standIn);
    // Stops a short file here, because substr(5, 2) throws when fewer than 5 bytes are present.
    ASSERT_GT(image.size(), 7u);
    EXPECT_EQ(image.substr(5, 2), std::string("\x03\x01", 2));  // minor 3, major 1, released
    recorder_->queueAnswer(ui::IDYES);  // replace the running 1.2
    files_->queueFile(standIn);
    EXPECT_EQ(session().AccessDevice(), 1);
    EXPECT_EQ(statusLines(), std::vector<std::string>{"The Firmware has been loaded."});
    files_->queueFile(standIn);
    session().mnuConfigureVerifyFirmware_Click();
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Verification completed successfully."});
}

TEST_F(FirmwareMenuTest, RebootShowsNothing) {
    attach(0x0102);
    board_->clearRequests();
    session().mnuConfigReboot_Click();
    EXPECT_TRUE(recorder_->shown().empty());
    // The line from attaching is still the whole log: Reboot neither adds to it nor clears it.
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Connected at high speed (USB 2.0)"});
}

}  // namespace
}  // namespace jbxtest
