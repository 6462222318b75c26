// Start-up values, attach and the connection line, on the simulated board.
#include "../program_fixture.h"

namespace jbxtest {
namespace {

using program::EnableItem;

class SessionTest : public ProgramTest {};

TEST_F(SessionTest, StartWithoutBoardLogsOneLineAndLeavesExecutionOff) {
    EXPECT_FALSE(session().AttachDevice());
    // The one line of the attach, then what the platform said about it (said once a process).
    const auto lines = statusLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Device not attached");
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("usbfn: ", 0), 0u) << lines[i];
    EXPECT_FALSE(session().state().m_bDeviceAttached);
    EXPECT_FALSE(session().enabling()[EnableItem::mnuExecRun]);
    EXPECT_TRUE(session().enabling()[EnableItem::mnuConfigure]);
}

TEST_F(SessionTest, AttachGivesTheSpeedLineAndSetsTheControlsFolder) {
    plugBoard();
    EXPECT_TRUE(session().AttachDevice());
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Connected at high speed (USB 2.0)"});
    EXPECT_TRUE(session().enabling()[EnableItem::mnuExecRun]);
    EXPECT_EQ(session().control().appPath(), folder_.path());
    // Attaching again empties the log and writes the line again.
    session().status().AddStatus(std::string("other"));
    EXPECT_TRUE(session().AttachDevice());
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Connected at high speed (USB 2.0)"});
}

TEST_F(SessionTest, FullSpeedBoard) {
    simboard::BoardConfig full;
    full.highSpeed = false;
    plugBoard(full);
    EXPECT_TRUE(session().AttachDevice());
    EXPECT_EQ(statusLines(), std::vector<std::string>{"Connected at full speed (USB 1.1)"});
}

TEST_F(SessionTest, InitializeAtLoadStartsANewScriptAndTheRunDefaults) {
    auto& s = bareSession();
    s.state().g_iCutoff = 99;  // whatever came before, start-up sets the default
    s.InitializeAtLoad();
    EXPECT_EQ(s.script().caption().toStdString(), "Script - <New Script File>");
    EXPECT_TRUE(s.script().IsScriptNew());
    EXPECT_FALSE(s.script().IsScriptModified());
    EXPECT_EQ(s.state().m_iStartRow, -1);
    EXPECT_EQ(s.state().g_iCutoff, 40);
    EXPECT_TRUE(s.state().cdlCancelError);
    EXPECT_TRUE(s.runSettings().g_bContinuous);
    EXPECT_EQ(s.runSettings().g_iIterations, 1);
}

}  // namespace
}  // namespace jbxtest
