// Step mode: one command per request, read live from the grid, with its pass ends, its progress and Stop.
#include "run_fixture.h"

namespace program::testing {
namespace {

using Lines = std::vector<QString>;
using Trace = std::vector<std::string>;

// A pass opens with two lines and closes with three, the blanks being a single space. The tests
// compare whole windows, so these blanks count.
Lines header(int pass) { return {"--------Start of Execution " + QString::number(pass) + "--------", " "}; }
Lines closing(int pass) { return {" ", "--------End of Execution " + QString::number(pass) + "--------", " "}; }
Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class StepTest : public EngineTest {
protected:
    // Sets the button as pressed before calling the handler, as a click on the toolbar would leave
    // it. The engine has to release it after the step.
    void nextStep() {
        state_.toolbar.stepPressed = true;
        engine_->mnuExecNextStep_Click();
    }
};

TEST_F(StepTest, ContinuousSteppingClosesThePassAtTheEndOfTheRangeAndBeginsTheNextInAFreshWindow) {
    script({"1Load", "2Block 1"});
    start(true);
    // start() already runs the first step. history_ also keeps the two reading lines, which the
    // window has lost by the next check: it is emptied before the pass header is written.
    EXPECT_EQ(history_, (Lines{"Reading files into buffer...", "Reading complete.", header(1)[0], " ",
                               "Loading Block 1", "Block 1 Loaded"}));
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144"}));
    EXPECT_EQ(grid_.Row(), 1);  // the row read last is shown
    EXPECT_EQ(host_.rowsShown, (std::vector<int>{0, 1, 0, 1}));  // the picture scan, then the step
    EXPECT_TRUE(state_.m_bStepThruScript);
    EXPECT_FALSE(state_.toolbar.stepPressed);  // released after every step
    EXPECT_EQ(host_.enabling, (std::vector<bool>{false}));

    nextStep();  // the end of the range
    // This request finds no row left, so it sends nothing to the board and just closes the pass.
    // Stepping stays on because the run is continuous.
    EXPECT_EQ(lines(), join({header(1), {"Loading Block 1", "Block 1 Loaded"}, closing(1)}));
    EXPECT_EQ(state_.progressValue, 100);
    EXPECT_TRUE(state_.m_bStepThruScript);
    EXPECT_FALSE(state_.m_bPassFinished);

    nextStep();  // pass 2 from the top of the range
    // The window holds pass 2 alone; the lines of pass 1 went when the new pass began.
    EXPECT_EQ(lines(), join({header(2), {"Loading Block 1", "Block 1 Loaded"}}));
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144", "load 1", "data 6144"}));
    EXPECT_FALSE(engine_->isRunning());  // stepping never runs a timer-driven run
}

TEST_F(StepTest, CountedSteppingEndsAfterTheLastPassAndNextStepThenDoesNothing) {
    script({"1Load", "2Block 1"});
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 1;
    start(true);
    // The first step loaded the block and this one meets the end of the range. With one iteration
    // and continuous mode off, closing the pass also ends stepping and enables the controls again.
    nextStep();
    EXPECT_FALSE(state_.m_bStepThruScript);
    EXPECT_TRUE(state_.m_bPassFinished);
    EXPECT_TRUE(state_.m_bStop);
    EXPECT_EQ(host_.enabling, (std::vector<bool>{false, true}));
    const Lines kept = join({header(1), {"Loading Block 1", "Block 1 Loaded"}, closing(1)});
    EXPECT_EQ(lines(), kept);
    nextStep();
    EXPECT_EQ(lines(), kept);
    EXPECT_EQ(trace().size(), 2u);
}

TEST_F(StepTest, ASyntaxErrorIsReportedWithTheRowReadLastAndClosesThePass) {
    script({"1Load", "2Block 17", "1Load", "2Block 2"});
    start(true);
    EXPECT_EQ(lines(), join({header(1), {"Syntax error on line 2"}, closing(1)}));
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].text, "Syntax Error on line 2");
    EXPECT_EQ(host_.boxes[0].caption, "Error");
    EXPECT_EQ(host_.boxes[0].style, 0x10u);
    nextStep();  // the next pass starts at the top again
    EXPECT_EQ(lines(), join({header(2), {"Syntax error on line 2"}, closing(2)}));
    EXPECT_TRUE(trace().empty());
}

TEST_F(StepTest, TheMissingExposeMemberIsASyntaxErrorOnItsArgumentRow) {
    script({"1Float Mirrors", "1Expose and Reset", "2ARM"});
    start(true);
    nextStep();
    EXPECT_EQ(lines(), join({header(1), {"Start Float Mirrors", "Float Mirrors complete", "Arming external bulb",
                                         "Syntax error on line 3"},
                             closing(1)}));
    EXPECT_EQ(host_.boxTexts(), (Lines{"Syntax Error on line 3"}));
}

TEST_F(StepTest, FloatMirrorsTakesOneRowPerStepAndProgressCountsEveryCommandOfTheScript) {
    script({"1Float Mirrors", "1Load", "2Block 1", "1Float Mirrors"});
    start(true);
    EXPECT_EQ(engine_->execRow(), 0);
    // Each command adds the whole part of 100 / 3, so the bar goes 33, 66, 99 and reaches 100 only
    // when the pass closes. execRow is the row read last: Float Mirrors takes row 0, Load rows 1
    // and 2, the last command row 3.
    EXPECT_EQ(state_.progressValue, 33);
    nextStep();
    EXPECT_EQ(engine_->execRow(), 2);
    EXPECT_EQ(state_.progressValue, 66);
    nextStep();
    EXPECT_EQ(engine_->execRow(), 3);
    EXPECT_EQ(state_.progressValue, 99);
    EXPECT_FALSE(state_.progressVisible);  // hidden after every step
    nextStep();
    EXPECT_EQ(state_.progressValue, 100);
    EXPECT_EQ(trace(), (Trace{"float", "load 1", "data 6144", "float"}));
}

TEST_F(StepTest, WithMarkersTheBarStaysBelowOneHundredUntilThePassEnds) {
    // The extra row "2x" gives Float Mirrors an argument row, which keeps the Reset commands on
    // the even rows 2, 4 and 6. The start marker on row 2 is then met as a command.
    script({"1Float Mirrors", "2x", "1Reset", "2Block 1", "1Reset", "2Block 2", "1Reset", "2Block 3"});
    // setstart() works from the selected row and the button state, so both have to be set before
    // the call.
    state_.g_iSelectedRow = 2;
    state_.toolbar.setStartPressed = true;
    engine_->markers().setstart();
    start(true);
    nextStep();
    nextStep();
    // The share is still counted over the four commands of the script, 25 each, though the range
    // holds three: 3 x 25 = 75.
    EXPECT_EQ(state_.progressValue, 75);
    EXPECT_EQ(trace(), (Trace{"reset 1", "reset 2", "reset 3"}));
    nextStep();
    EXPECT_EQ(state_.progressValue, 100);
}

TEST_F(StepTest, AScriptWithoutCommandRowsDoesNotMoveTheBar) {
    script({"2Reset", "2Block 1"});  // rows read back from a file as argument rows only
    ASSERT_EQ(state_.g_iCommandCount, 0);
    // The pair is read by position, so Reset runs although its row is not a command row. With a
    // command count of 0 there is no share to add, and the bar waits for the end of the pass.
    start(true);
    EXPECT_EQ(trace(), (Trace{"reset 1"}));
    EXPECT_EQ(state_.progressValue, 0);
    nextStep();
    EXPECT_EQ(state_.progressValue, 100);
}

TEST_F(StepTest, StopInThePassReportsItStoppedAndClosesThePass) {
    script({"1Reset", "2Block 1", "1Reset", "2Block 2", "1Reset", "2Block 3"});
    start(true);
    nextStep();
    // StopExecution writes the stopped line and the closing lines itself; no further step is
    // needed, and Block 3 is not reset.
    engine_->StopExecution();
    EXPECT_EQ(lines(), join({header(1), {"Resetting Block 1", "Block 1 reset", "Resetting Block 2", "Block 2 reset",
                                         "Execution 1 stopped"},
                             closing(1)}));
    EXPECT_FALSE(state_.m_bStepThruScript);
    EXPECT_EQ(host_.enabling.back(), true);
    EXPECT_EQ(trace(), (Trace{"reset 1", "reset 2"}));
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(StepTest, StopBetweenPassesRunsNoFurtherStep) {
    script({"1Reset", "2Block 1"});
    start(true);
    nextStep();  // pass 1 closes
    const Lines kept = lines();
    // Pass 1 is closed and pass 2 has not begun, so there is nothing to report as stopped: the
    // window stays as it is and stepping just ends.
    engine_->StopExecution();
    EXPECT_EQ(lines(), kept);
    EXPECT_FALSE(state_.m_bStepThruScript);
}

TEST_F(StepTest, RowsChangedBetweenStepsTakeEffectAndAnUnbufferedPictureIsReported) {
    script({"1Reset", "2Block 1", "1Reset", "2Block 2"});
    start(true);
    grid_.setTextMatrix(2, "Image");  // edited in the script window between two steps
    // Pictures are buffered when stepping starts, but rows are read at each step. This name is
    // therefore found in the grid and logged, yet has no buffered picture, which gives the message
    // and closes the pass.
    grid_.setTextMatrix(3, "never-read.bmp");
    nextStep();
    EXPECT_EQ(lines(), join({header(1), {"Resetting Block 1", "Block 1 reset", "Processing image: never-read.bmp"},
                             closing(1)}));
    EXPECT_EQ(host_.boxTexts(), (Lines{"Cannot execute command, the image buffer is empty."}));
    EXPECT_EQ(host_.boxes[0].caption, "Error");
}

TEST_F(StepTest, APictureThatCannotBeReadKeepsSteppingFromStarting) {
    script({"1Image", "2/no/such/picture.bmp", "1Reset", "2Block 1"});
    start(true);
    // The pictures are read before pass 1 opens, so a failure leaves no pass header and the Reset
    // below does not run. The controls are disabled for the attempt and enabled again.
    EXPECT_EQ(history_, (Lines{"Reading files into buffer...", "Reading file /no/such/picture.bmp",
                               "Execution terminated."}));
    EXPECT_FALSE(state_.m_bStepThruScript);
    EXPECT_EQ(host_.enabling, (std::vector<bool>{false, true}));
    EXPECT_EQ(host_.boxTexts(), (Lines{"An error has been encountered while reading the script."}));
    EXPECT_TRUE(trace().empty());
}

}  // namespace
}  // namespace program::testing
