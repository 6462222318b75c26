// The command executors on the simulated board: every command word with its block, list and whole-frame
// forms, their exact lines and results, the argument rows they refuse, and the block list as the block
// commands run it.
#include "run_fixture.h"

namespace program::testing {
namespace {

using Lines = std::vector<QString>;
using Trace = std::vector<std::string>;

// One call and everything it may leave behind: the returned code, the status lines, the commands
// the board received and the message boxes. The members are filled by position, and boxes comes
// last with a default so that rows expecting no message can leave it out.
struct ExecCase {
    const char* word;
    const char* argument;
    // In these tests 1 means done, 0 that the member reported failure or, for some commands, that
    // the block is out of range, 4 that stop was set, and 5 that the argument was refused or the
    // call itself failed.
    int16_t result;
    Lines lines;
    Trace sent;
    Lines boxes = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExecCase. Without it a failing case would be printed as raw bytes instead of its word and
// argument.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << '"' << c.word << "\" \"" << c.argument << '"'; }

// EngineTest is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ExecutorCases : public EngineTest, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(ExecutorCases, WriteTheirLinesSendTheirCommandsAndReturnTheirResult) {
    const ExecCase& c = GetParam();
    const std::optional<CommandWord> word = FindCommandWord(QString::fromUtf8(c.word));
    // An assertion and not an expectation, because the next statement dereferences the optional.
    ASSERT_TRUE(word);
    EXPECT_EQ(engine_->executors().Execute(*word, QString::fromUtf8(c.argument)), c.result);
    EXPECT_EQ(lines(), c.lines);
    EXPECT_EQ(trace(), c.sent);
    EXPECT_EQ(host_.boxTexts(), c.boxes);
}

// A block sends 6144 bytes of data and a frame 49152 twice, which is 98304 or sixteen blocks.
// Lists run as they are read, with order and repeats kept: "2,1-3" resets 2, 1, 2, 3. Nothing is
// checked ahead, so "1-3,5-2" loads three blocks before the descending range is refused, and "1,
// 2" ends at the blank, clears block 1 and then meets an empty number after the comma. Trailing
// blanks in the expected lines, as in "Start Global Reset ", are part of the text.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExecutorCases,
    ::testing::Values(
        // one block, every command
        ExecCase{"Load", "Block 3", 1, {"Loading Block 3", "Block 3 Loaded"}, {"load 3", "data 6144"}},
        ExecCase{"Load and Reset", "Block 16", 1, {"Load and reset block 16", "Load and reset block 16 complete"},
                 {"load and reset 16", "data 6144"}},
        ExecCase{"Reset", "Block 1", 1, {"Resetting Block 1", "Block 1 reset"}, {"reset 1"}},
        ExecCase{"Clear", "Block 2", 1, {"Clearing block 2", "Block 2 cleared"}, {"clear 2"}},
        ExecCase{"Clear and Reset", "Block 4", 1, {"Clear and reset block 4", "clear and reset block 4 complete"},
                 {"clear and reset 4"}},
        // numbers as numeric text: leading zeros, a sign, a fraction rounded halves to even
        ExecCase{"Load", "Block 007", 1, {"Loading Block 7", "Block 7 Loaded"}, {"load 7", "data 6144"}},
        ExecCase{"Reset", "Block 2.5", 1, {"Resetting Block 2", "Block 2 reset"}, {"reset 2"}},
        ExecCase{"Reset", "Block 3.5", 1, {"Resetting Block 4", "Block 4 reset"}, {"reset 4"}},
        ExecCase{"Clear", "Block +5 ignored words", 1, {"Clearing block 5", "Block 5 cleared"}, {"clear 5"}},
        // out of range: 5 for Load and Clear, 0 for the others, no line either way
        ExecCase{"Load", "Block 17", 5, {}, {}}, ExecCase{"Clear", "Block 0", 5, {}, {}},
        ExecCase{"Reset", "Block 17", 0, {}, {}}, ExecCase{"Load and Reset", "Block 0", 0, {}, {}},
        ExecCase{"Clear and Reset", "Block -1", 0, {}, {}},
        // argument rows that are refused without a line
        ExecCase{"Load", "Block", 5, {}, {}}, ExecCase{"Load", "Block x", 5, {}, {}},
        ExecCase{"Load", "Block 40000", 5, {}, {}}, ExecCase{"Load", "Block  3", 5, {}, {}},
        ExecCase{"Load", "Blocks", 5, {}, {}}, ExecCase{"Load", "block 3", 5, {}, {}},
        ExecCase{"Load", " Block 3", 5, {}, {}}, ExecCase{"Reset", "", 5, {}, {}},
        ExecCase{"Reset", "global", 5, {}, {}},
        // the whole frame
        ExecCase{"Load", "Global", 1, {"Loading Frame", "Frame Loaded"}, {"load frame", "data 49152", "data 49152"}},
        ExecCase{"Load and Reset", "Global", 1, {"Load and reset Frame", "Load and reset frame complete"},
                 {"load and reset frame", "data 49152", "data 49152"}},
        ExecCase{"Reset", "Global", 1, {"Start Global Reset ", "Global Reset complete"}, {"reset all"}},
        ExecCase{"Clear", "Global", 1, {"Start Global Clear ", "Global Clear complete"}, {"clear all"}},
        ExecCase{"Clear and Reset", "Global extra", 1, {"Start Global Clear and Reset ", "Global Clear and Reset complete"},
                 {"clear and reset all"}},
        // block lists: only the word up to the first blank is the list
        ExecCase{"Reset", "Blocks 2,1-3", 1,
                 {"Resetting Block 2", "Block 2 reset", "Resetting Block 1", "Block 1 reset", "Resetting Block 2",
                  "Block 2 reset", "Resetting Block 3", "Block 3 reset"},
                 {"reset 2", "reset 1", "reset 2", "reset 3"}},
        ExecCase{"Clear", "Blocks 1, 2", 5, {"Clearing block 1", "Block 1 cleared"}, {"clear 1"},
                 {"Block numbers must be between 1 and 16."}},
        ExecCase{"Load", "Blocks 1-3,5-2", 5,
                 {"Loading Block 1", "Block 1 Loaded", "Loading Block 2", "Block 2 Loaded", "Loading Block 3",
                  "Block 3 Loaded"},
                 {"load 1", "data 6144", "load 2", "data 6144", "load 3", "data 6144"},
                 {"Invalid character in block string."}},
        ExecCase{"Load", "Blocks ", 5, {}, {}, {"The block field must not be blank."}},
        // float, and the member the control lacks
        ExecCase{"Float Mirrors", "", 1, {"Start Float Mirrors", "Float Mirrors complete"}, {"float"}},
        ExecCase{"Expose and Reset", "Timed x 100", 5, {"Starting Timed Expose"}, {}},
        ExecCase{"Expose and Reset", "ARM", 5, {"Arming external bulb"}, {}},
        ExecCase{"Expose and Reset", "Reset", 5, {"Starting Reset and Release"}, {}},
        ExecCase{"Expose and Reset", "Timed 100", 5, {}, {}},
        ExecCase{"Expose and Reset", "Timed x y", 5, {}, {}},
        ExecCase{"Expose and Reset", "arm", 5, {}, {}}));

TEST_F(EngineTest, BlockListMessagesBearTheirTitlesAndAnOkButtonOnly) {
    CommandExecutors& x = engine_->executors();
    EXPECT_EQ(x.PreformMultiBlockCmd(u"0", 1), 5);
    EXPECT_EQ(x.PreformMultiBlockCmd(u"1a", 1), 5);
    // The count must hold before the boxes are indexed, so this one stops the test.
    ASSERT_EQ(host_.boxes.size(), 2u);
    EXPECT_EQ(host_.boxes[0].caption, "Invalid block number");
    EXPECT_EQ(host_.boxes[1].caption, "");  // the program's title
    EXPECT_EQ(host_.boxes[0].style, 0u);
    EXPECT_EQ(host_.boxes[1].style, 0u);
}

// Type 0 walks the list with the same checks but sends and writes nothing, so a good list gives 1
// and a bad one still shows its message. An unknown type is noticed only once a block number has
// passed its range check, and it ends the list there: "1-3" with type 7 shows one box, not three.
// The descending range "3-1" is reported as an invalid character.
TEST_F(EngineTest, BlockListTypeZeroOnlyTestsAndAnUnknownTypeIsAnInternalError) {
    CommandExecutors& x = engine_->executors();
    EXPECT_EQ(x.PreformMultiBlockCmd(u"1-3,5", 0), 1);
    EXPECT_EQ(x.PreformMultiBlockCmd(u"1-3", 7), 5);
    EXPECT_EQ(x.PreformMultiBlockCmd(u"0", 7), 5);  // the range message comes first
    EXPECT_EQ(x.PreformMultiBlockCmd(u"3-1", 0), 5);
    EXPECT_EQ(host_.boxTexts(), (Lines{"Internal Error.", "Block numbers must be between 1 and 16.",
                                       "Invalid character in block string."}));
    EXPECT_TRUE(trace().empty());
    EXPECT_TRUE(lines().empty());
}

TEST_F(EngineTest, ABlockListResultIsThatOfItsLastBlock) {
    // The second argument is how many times the command fails. With 1, the load of block 1 fails
    // and that of block 2 succeeds, so the list goes on after a failure and returns 1; the earlier
    // error survives only in the status lines.
    board_->failCommand(0xF3, 1);
    EXPECT_EQ(engine_->executors().PreformMultiBlockCmd(u"1-2", 1), 1);
    EXPECT_EQ(lines(), (Lines{"Loading Block 1", "Error while loading block 1", "Loading Block 2", "Block 2 Loaded"}));
    board_->failCommand(0xF3, 1);
    EXPECT_EQ(engine_->executors().PreformMultiBlockCmd(u"1,2", 1), 0 + 1);
    // Two failures cover both blocks of the list, so the last one fails as well and the result is
    // 0.
    board_->failCommand(0xF6, 2);
    EXPECT_EQ(engine_->executors().ExecuteClear("Blocks 5,6"), 0);
}

TEST_F(EngineTest, AFailingMemberGivesTheErrorLineAndZero) {
    // With -1 each command sent below fails, whichever it is, and 100 is more than the seven calls
    // use up.
    board_->failCommand(-1, 100);
    CommandExecutors& x = engine_->executors();
    EXPECT_EQ(x.ExecuteLoad("Block 1"), 0);
    EXPECT_EQ(x.ExecuteReset("Global"), 0);
    EXPECT_EQ(x.ExecuteClear("Global"), 0);
    EXPECT_EQ(x.ExecuteLoadAndReset("Global"), 0);
    EXPECT_EQ(x.ExecuteClearAndReset("Block 9"), 0);
    EXPECT_EQ(x.ExecuteLoad("Global"), 0);
    EXPECT_EQ(x.ExecuteFloatMirrors(), 0);
    // The error texts do not follow one pattern, and some end in a blank where others do not, so
    // they are compared exactly as written. Each start line comes before its command is sent and
    // therefore stands even when the command fails.
    EXPECT_EQ(lines(), (Lines{"Loading Block 1", "Error while loading block 1", "Start Global Reset ",
                              "Error during Global Reset", "Start Global Clear ", "Error during Global Clear ",
                              "Load and reset Frame", "Error during load and reset of frame",
                              "Clear and reset block 9", "Error during clear and reset of block 9", "Loading Frame",
                              "Error while Frame", "Start Float Mirrors", "Error during Float Mirrors"}));
}

// A control whose calls themselves fail (the member cannot be reached).
class UnreachableControl : public ExecControl {
public:
    // An empty optional says that the call did not take place, which differs from a member that
    // ran and returned 0. The executors keep the two apart: 0 gives an error line and the result
    // 0, an empty optional gives 5 and no error line.
    std::optional<int16_t> LoadBlock(int16_t) override { return std::nullopt; }
    std::optional<int16_t> LoadAndReset(int16_t) override { return std::nullopt; }
    std::optional<int16_t> Reset(int16_t) override { return std::nullopt; }
    std::optional<int16_t> Clear(int16_t) override { return std::nullopt; }
    std::optional<int16_t> ClearAndReset(int16_t) override { return std::nullopt; }
    std::optional<int16_t> LoadFrame() override { return std::nullopt; }
    std::optional<int16_t> LoadResetFrame() override { return std::nullopt; }
    std::optional<int16_t> FloatMirrors() override { return std::nullopt; }
    std::optional<int16_t> LoadFrameBuffer(FrameImage&) override { return std::nullopt; }
    std::optional<int16_t> LoadImageFileToBuffer(const QString&, FrameImage&, bool) override { return std::nullopt; }
    std::optional<bool> ExposeAndReset(int16_t, int16_t) override { return std::nullopt; }
};

TEST_F(EngineTest, ACallThatFailsEndsTheExecutorAsASyntaxErrorAfterItsStartLine) {
    UnreachableControl control;
    ImageBuffers images;
    bool stop = false;
    // Only the control is replaced. The status log and the host are the fixture's own, so lines()
    // and host_.boxes still show what these executors do.
    CommandExecutors x(control, status_, host_, images, stop);
    EXPECT_EQ(x.ExecuteLoad("Block 1"), 5);
    EXPECT_EQ(x.ExecuteReset("Blocks 1-3"), 5);  // the list ends at its first block, without a message
    EXPECT_EQ(x.ExecuteClear("Global"), 5);
    EXPECT_EQ(x.ExecuteFloatMirrors(), 5);
    // One line for each call: the list "1-3" stops at block 1, where a member returning 0 would
    // have let it go on to block 2.
    EXPECT_EQ(lines(), (Lines{"Loading Block 1", "Resetting Block 1", "Start Global Clear ", "Start Float Mirrors"}));
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(EngineTest, WhileStopIsSetEveryExecutorReturnsFourAndDoesNothing) {
    ImageBuffers images;
    bool stop = true;
    // This uses the fixture's working device, so a command that slipped past the stop flag would
    // appear in trace().
    CommandExecutors x(*device_, status_, host_, images, stop);
    for (CommandWord w : {CommandWord::Load, CommandWord::LoadAndReset, CommandWord::Image, CommandWord::ImageMirror,
                          CommandWord::FloatMirrors, CommandWord::ExposeAndReset, CommandWord::Clear,
                          CommandWord::ClearAndReset, CommandWord::Reset})
        EXPECT_EQ(x.Execute(w, "Global"), 4);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(trace().empty());
    // An empty key shows that the two image commands left no image recorded either.
    EXPECT_TRUE(x.lastImageKey().isEmpty());
}

TEST_F(EngineTest, CommandWordsCompareExactly) {
    // The blanks inside the brackets belong to the word; the same word without them is among those
    // refused below.
    EXPECT_EQ(FindCommandWord(u"Image ( Mirror )"), CommandWord::ImageMirror);
    EXPECT_EQ(FindCommandWord(u"Clear and Reset"), CommandWord::ClearAndReset);
    // Case, leading and trailing blanks and inner spacing all count, and the empty string is no
    // command. A word that is not found gives an empty optional, which callers must test before
    // use.
    for (const char16_t* word : {u"load", u"LOAD", u"Load ", u" Load", u"Image (Mirror)", u"", u"Float mirrors"})
        EXPECT_FALSE(FindCommandWord(word)) << QString::fromUtf16(word).toStdString();
}

}  // namespace
}  // namespace program::testing
