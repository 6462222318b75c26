// The script: adding rows in append and insert mode, the editing buttons, the modified state and caption.
#include <gtest/gtest.h>

#include "core/program_ui.h"
#include "core/script_document.h"

namespace {

using program::GridControl;
using program::kArgumentRow;
using program::kCommandRow;

// The script's questions are not reached by editing; nothing is asked.
class NoUi : public program::ProgramUi {
public:
    // Keeps the text and answers OK at once, so a message raised inside a call under test cannot
    // hold the test up.
    int messageBox(const std::string& text, const std::string&, uint32_t) override {
        boxes.push_back(text);
        return ui::IDOK;
    }
    ui::FileDialogAnswer fileDialog(const ui::FileDialogRequest&) override { return {}; }
    void setBusy(bool) override {}
    void showHelp(const std::string&) override {}
    std::vector<std::string> boxes;
};

class ScriptTest : public ::testing::Test {
protected:
    // Starts as a new, unmodified script without a file name. The SetModified(1) state matters to
    // later checks: an asterisk in the caption or a true IsScriptModified must come from the
    // test's own calls.
    ScriptTest() : script(state, ui) {
        script.SetFilename("");
        script.SetModified(1);
    }
    // Writes the grid as one string per row, "1" before a bold row and "2" before any other, so a
    // bold Load with its argument reads "1Load", "2Block 3". The digit comes from the bold flag,
    // not from IsSubtotal or the level.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int r = 0; r < script.grid().Rows(); ++r)
            out.push_back((script.grid().isBold(r) ? "1" : "2") + script.grid().TextMatrix(r).toStdString());
        return out;
    }
    // Adds the command row first and then its argument, the order in which an argument finds its
    // command in append and insert mode alike. Without an argument the command stands alone, as
    // Float Mirrors does.
    void add(const char* command, const char* argument = nullptr) {
        script.AddScriptRow(std::string(command), kCommandRow);
        if (argument) script.AddScriptRow(std::string(argument), kArgumentRow);
    }
    // state and ui must stay declared above script: members are constructed in declaration order,
    // and script is constructed from both.
    program::ProgramState state;
    NoUi ui;
    program::ScriptDocument script;
};

TEST_F(ScriptTest, AnAppliedCommandIsABlueBoldNodeWithItsArgumentUnder) {
    add("Load", "Block 3");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Load", "2Block 3"}));
    const auto& g = script.grid();
    EXPECT_TRUE(g.IsSubtotal(0));
    EXPECT_EQ(g.level(0), 0);
    EXPECT_EQ(g.foreColor(0), QColor(0, 0, 255));
    EXPECT_EQ(g.backColor(0), QColor(255, 255, 255));
    EXPECT_FALSE(g.IsSubtotal(1));
    EXPECT_EQ(g.backColor(1), QColor(255, 255, 255));
    EXPECT_EQ(g.Row(), 0);  // adding the argument leaves the command current
    EXPECT_EQ(state.g_iCommandCount, 1);
    // SetModified(1) in the fixture gives no asterisk; the one expected here comes from adding the
    // rows.
    EXPECT_EQ(script.caption().toStdString(), "Script - <New Script File>*");
}

TEST_F(ScriptTest, InsertPutsTheNewCommandAboveTheSelectedOneAndItsArgumentUnderIt) {
    add("Load", "Block 1");
    add("Reset", "Global");
    // Row 3 is the argument of Reset, whose command is on row 2. The new command must land on row
    // 2, above the whole pair, and not between Reset and its argument.
    script.grid().setRow(3);
    // The editor's Apply for its current tab.
    QObject::connect(&script, &program::ScriptDocument::applyCurrentTab, [this] { add("Clear", "Global"); });
    // The lambda is connected directly, so it runs inside this click: the two rows are in the grid
    // and insert mode is off again when the call returns.
    script.cmdGridControls_Click(GridControl::Insert);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Load", "2Block 1", "1Clear", "2Global", "1Reset", "2Global"}));
    EXPECT_FALSE(state.g_bInsertMode);
    EXPECT_EQ(state.g_iSelectedRow, 2);
    EXPECT_EQ(state.g_iCommandCount, 3);
}

TEST_F(ScriptTest, ARejectedApplyKeepsInsertModeForTheNextRowAdded) {
    add("Load", "Block 1");
    add("Reset", "Global");
    script.grid().setRow(2);
    QObject::connect(&script, &program::ScriptDocument::applyCurrentTab, [] {});  // the editor rejects its input
    script.cmdGridControls_Click(GridControl::Insert);
    EXPECT_TRUE(state.g_bInsertMode);
    // The row to insert at is still remembered from the click. Float Mirrors therefore goes to row
    // 2, above Reset, instead of to the end, and this one added command ends insert mode.
    add("Float Mirrors");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Load", "2Block 1", "1Float Mirrors", "1Reset", "2Global"}));
    EXPECT_FALSE(state.g_bInsertMode);
}

TEST_F(ScriptTest, AStaleInsertRowEndsInsertModeAndTheCommandIsAppendedWithItsArgument) {
    add("Load", "Block 1");
    add("Reset", "Global");
    script.grid().setRow(2);
    QObject::connect(&script, &program::ScriptDocument::applyCurrentTab, [] {});  // refused
    script.cmdGridControls_Click(GridControl::Insert);
    ASSERT_TRUE(state.g_bInsertMode);
    script.cmdGridControls_Click(GridControl::Delete);  // the insert row is past the grid now
    // Clears the modified flag that the earlier edits set, so that the check below shows that
    // appending after a stale insert row sets it by itself.
    script.SetModified(3);
    add("Clear", "Block 2");
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Load", "2Block 1", "1Clear", "2Block 2"}));
    EXPECT_FALSE(state.g_bInsertMode);
    EXPECT_TRUE(script.IsScriptModified());
    // Two commands were added, one was deleted and one appended: 2 - 1 + 1 = 2. The failed insert
    // must not count the command twice.
    EXPECT_EQ(state.g_iCommandCount, 2);
}

TEST_F(ScriptTest, DeleteRemovesTheCommandWithItsArgumentsAndReleasesItsMarker) {
    add("Load", "Block 1");
    add("Float Mirrors");
    add("Reset", "Global");
    // A marker lives in four places: the row's key, the marker count, the toolbar button and the
    // menu check. The test sets them by hand, and deleting the marked command has to bring the
    // last three back into step.
    script.grid().setKey(0, "start");
    state.g_iMarkerCount = 1;
    state.toolbar.setStartPressed = state.mnuExecSetStartChecked = true;
    script.grid().setRow(1);  // an argument row: its command goes
    script.cmdGridControls_Click(GridControl::Delete);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Float Mirrors", "1Reset", "2Global"}));
    EXPECT_EQ(state.g_iMarkerCount, 0);
    EXPECT_FALSE(state.toolbar.setStartPressed);
    EXPECT_FALSE(state.mnuExecSetStartChecked);
    script.grid().setRow(0);
    script.cmdGridControls_Click(GridControl::Delete);  // a command without argument row: one row
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Reset", "2Global"}));
    // Three commands less two deletions leaves one; argument rows do not enter the count.
    EXPECT_EQ(state.g_iCommandCount, 1);
}

TEST_F(ScriptTest, MovesCarryTheArgumentsAndStopAtTheEnds) {
    add("Load", "Block 1");
    add("Float Mirrors");
    add("Reset", "Global");
    // Resets the flag set by the adds, so that a move which changes nothing can be told from one
    // which does.
    script.SetModified(3);
    script.grid().setRow(0);
    script.cmdGridControls_Click(GridControl::Up);  // the first command up: nothing
    EXPECT_EQ(rows()[0], "1Load");
    EXPECT_FALSE(script.IsScriptModified());
    // Load changes places with Float Mirrors, which has no argument row, so it moves down by one
    // row, from 0 to 1, and takes Block 1 along to row 2. The current row follows the moved
    // command.
    script.cmdGridControls_Click(GridControl::Down);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Float Mirrors", "1Load", "2Block 1", "1Reset", "2Global"}));
    EXPECT_TRUE(script.IsScriptModified());
    EXPECT_EQ(script.grid().Row(), 1);
    script.cmdGridControls_Click(GridControl::Last);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Float Mirrors", "1Reset", "2Global", "1Load", "2Block 1"}));
    // Row 4 is Load's argument. Both moves below start from it and still act on Load: Down finds
    // it last already, and First carries the pair to rows 0 and 1.
    script.grid().setRow(4);
    script.cmdGridControls_Click(GridControl::Down);  // the last command down: nothing
    script.cmdGridControls_Click(GridControl::First);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1Load", "2Block 1", "1Float Mirrors", "1Reset", "2Global"}));
}

TEST_F(ScriptTest, ButtonsDoNothingOnAnEmptyGrid) {
    // Turns true if Insert asks the editor to apply its tab; on an empty grid it must neither ask
    // nor enter insert mode.
    bool applied = false;
    QObject::connect(&script, &program::ScriptDocument::applyCurrentTab, [&] { applied = true; });
    for (auto b : {GridControl::Up, GridControl::Down, GridControl::First, GridControl::Last, GridControl::Delete,
                   GridControl::Insert})
        script.cmdGridControls_Click(b);
    EXPECT_FALSE(applied);
    EXPECT_FALSE(state.g_bInsertMode);
    EXPECT_FALSE(script.IsScriptModified());
}

TEST_F(ScriptTest, SetModifiedStatesAndCaption) {
    script.SetFilename("/tmp/a.txt");
    EXPECT_EQ(script.caption().toStdString(), "Script - /tmp/a.txt");
    // State 2 marks the script as modified but leaves the new flag from the fixture's
    // SetModified(1) alone. State 3 below clears both flags, and 1 sets the new flag again.
    script.SetModified(2);
    EXPECT_EQ(script.caption().toStdString(), "Script - /tmp/a.txt*");
    EXPECT_TRUE(script.IsScriptNew());
    script.SetModified(3);
    EXPECT_FALSE(script.IsScriptNew());
    EXPECT_FALSE(script.IsScriptModified());
    script.SetModified(7);  // no flag changes
    EXPECT_FALSE(script.IsScriptModified());
    script.SetModified(1);
    EXPECT_TRUE(script.IsScriptNew());
}

TEST_F(ScriptTest, ClickSelectsTheCommandOfTheCurrentRow) {
    add("Load", "Block 1");
    add("Reset", "Global");
    script.grid().setRow(3);
    // The current row is the argument row 3; the click stores 2, the row of its command, so code
    // that uses g_iSelectedRow gets a command row.
    script.VSFlexGrid1_Click();
    EXPECT_EQ(state.g_iSelectedRow, 2);
}

TEST(ScriptGrid, NodeFacilities) {
    program::ScriptGrid g;
    g.AddItem("orphan");
    g.AddItem("A");
    g.setIsSubtotal(1, true);
    g.AddItem("a1");
    g.AddItem("a2");
    g.AddItem("B");
    g.setIsSubtotal(4, true);
    // A row belongs to the nearest node at or above it. Row 0 has none above it, hence -1, while
    // row 3 belongs to A on row 1.
    EXPECT_EQ(g.nodeOf(0), -1);
    EXPECT_EQ(g.nodeOf(3), 1);
    EXPECT_EQ(g.lastChildOf(1), 3);
    EXPECT_EQ(g.lastChildOf(4), -1);
    EXPECT_EQ(g.lastChildOf(2), -1);  // not a node
    // The first place among the nodes is after the rows that belong to none.
    EXPECT_EQ(g.moveNode(4, program::ScriptGrid::NodeMove::First), 1);
    EXPECT_EQ(g.TextMatrix(0).toStdString(), "orphan");
    EXPECT_EQ(g.TextMatrix(1).toStdString(), "B");
    EXPECT_EQ(g.TextMatrix(4).toStdString(), "a2");
    // The grid has five rows, 0 to 4. Row 5 can be neither selected nor removed, and 7 lies even
    // beyond the place where a row could be appended. Each call reports this by returning false.
    EXPECT_FALSE(g.setRow(5));
    EXPECT_FALSE(g.AddItem("x", 7));
    EXPECT_FALSE(g.RemoveItem(5));
}

}  // namespace
