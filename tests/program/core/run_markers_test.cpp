// The run range markers: set and removed by their buttons, read at every start, removed when in the wrong
// order, and the range they give to run mode.
#include "run_fixture.h"

namespace program::testing {
namespace {

using Trace = std::vector<std::string>;

class MarkerTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        settings_.g_bContinuous = false;
    }
    // Eight rows: Reset of blocks 1 to 4, command rows at 0, 2, 4 and 6.
    void fourResets() { script({"1Reset", "2Block 1", "1Reset", "2Block 2", "1Reset", "2Block 3", "1Reset", "2Block 4"}); }
    void press(bool start, int row) {
        state_.g_iSelectedRow = row;
        (start ? state_.toolbar.setStartPressed : state_.toolbar.setEndPressed) = true;
        start ? engine_->markers().setstart() : engine_->markers().setend();
    }
    void releaseButton(bool start) {
        (start ? state_.toolbar.setStartPressed : state_.toolbar.setEndPressed) = false;
        start ? engine_->markers().setstart() : engine_->markers().setend();
    }
    std::pair<int, int> range() {
        engine_->markers().Set_StartEnd();
        return {state_.m_iStartRow, state_.m_iEndRow};
    }
};

TEST_F(MarkerTest, WithoutMarkersTheWholeGridRuns) {
    fourResets();
    EXPECT_EQ(range(), std::make_pair(-1, 7));
}

TEST_F(MarkerTest, StartAndEndMarkersSelectTheRowsFromTheStartCommandThroughTheEndCommandsArgument) {
    fourResets();
    press(true, 3);  // an argument row marks its command (row 2)
    press(false, 4);
    EXPECT_EQ(grid_.key(2), "start");
    EXPECT_EQ(grid_.picture(2), 14);
    EXPECT_EQ(grid_.key(4), "end");
    EXPECT_EQ(grid_.picture(4), 15);
    EXPECT_EQ(state_.g_iMarkerCount, 2);
    EXPECT_TRUE(state_.mnuExecSetStartChecked);
    EXPECT_TRUE(state_.mnuExecSetEndChecked);
    runToEnd();
    EXPECT_EQ(trace(), (Trace{"reset 2", "reset 3"}));
    EXPECT_EQ(range(), std::make_pair(1, 5));  // markers survive runs
}

TEST_F(MarkerTest, OnlyAnEndMarkerRunsFromTheTop) {
    fourResets();
    press(false, 4);
    EXPECT_EQ(range(), std::make_pair(-1, 5));
}

TEST_F(MarkerTest, MarkersInTheWrongOrderAreRemovedAndTheWholeGridRuns) {
    fourResets();
    press(true, 6);
    press(false, 2);
    runToEnd();
    EXPECT_EQ(trace(), (Trace{"reset 1", "reset 2", "reset 3", "reset 4"}));
    EXPECT_EQ(state_.g_iMarkerCount, 0);
    EXPECT_FALSE(state_.toolbar.setStartPressed);
    EXPECT_FALSE(state_.toolbar.setEndPressed);
    EXPECT_FALSE(state_.mnuExecSetStartChecked);
    EXPECT_FALSE(state_.mnuExecSetEndChecked);
    for (int row : {2, 6}) {
        EXPECT_EQ(grid_.key(row), "");
        EXPECT_EQ(grid_.picture(row), 0);
    }
}

TEST_F(MarkerTest, AStartMarkerOnTheLastCommandIsNotBelowTheDefaultEndAndGoes) {
    fourResets();
    press(true, 6);
    EXPECT_EQ(range(), std::make_pair(-1, 7));
    EXPECT_EQ(grid_.key(6), "");
    EXPECT_EQ(state_.g_iMarkerCount, 0);
}

TEST_F(MarkerTest, ReleasingTheButtonRemovesTheMarkerWhereverItIs) {
    fourResets();
    press(true, 2);
    state_.g_iSelectedRow = 4;  // another row selected since
    releaseButton(true);
    EXPECT_EQ(grid_.key(2), "");
    EXPECT_EQ(grid_.picture(2), 0);
    EXPECT_EQ(state_.g_iMarkerCount, 0);
    EXPECT_FALSE(state_.mnuExecSetStartChecked);
}

TEST_F(MarkerTest, APressThatMarksNothingIsUndoneSoTheCountStaysTrue) {
    fourResets();
    press(true, -1);  // no row clicked yet
    EXPECT_FALSE(state_.toolbar.setStartPressed);
    EXPECT_FALSE(state_.mnuExecSetStartChecked);
    EXPECT_EQ(state_.g_iMarkerCount, 0);
    press(true, 99);  // a row that no longer exists
    EXPECT_EQ(state_.g_iMarkerCount, 0);
    press(true, 2);  // the next press marks as usual
    EXPECT_EQ(state_.g_iMarkerCount, 1);
    EXPECT_EQ(range(), std::make_pair(1, 7));
}

TEST_F(MarkerTest, ACommandWithoutArgumentShiftsThePairsTheScanMeets) {
    // Float Mirrors on row 0 moves the next commands to odd rows: a start marker on the Reset of block 2
    // (row 3) is found at its argument row 4, where the range then begins.
    script({"1Float Mirrors", "1Reset", "2Block 1", "1Reset", "2Block 2", "1Reset", "2Block 3"});
    press(true, 3);
    EXPECT_EQ(range(), std::make_pair(3, 6));
    runToEnd();
    // Row 4 ("Block 2") is read as a command word: no command, the next row ("Reset") is its argument.
    ASSERT_EQ(engine_->commandBuffer().size(), 2u);
    EXPECT_EQ(engine_->commandBuffer()[0].Argument, "Reset");
    EXPECT_EQ(engine_->commandBuffer()[1].Command, "Block 3");
    EXPECT_TRUE(trace().empty());
}

TEST_F(MarkerTest, AnEmptyGridWithMarkersCountedLosesThemBeforeItsMessage) {
    fourResets();
    press(true, 0);
    press(false, 4);
    grid_.Clear();  // emptying the grid leaves the count and the buttons
    engine_->StartExecution(false);
    EXPECT_EQ(state_.g_iMarkerCount, 0);
    EXPECT_FALSE(state_.toolbar.setStartPressed);
    EXPECT_FALSE(state_.toolbar.setEndPressed);
    EXPECT_EQ(host_.boxTexts(), (std::vector<QString>{"No script has been defined."}));
}

}  // namespace
}  // namespace program::testing
