// Run mode: passes counted and continuous, stopping, delays, failing commands, the command buffer's
// reading rules and the end line, against the simulated board.
#include "run_fixture.h"

namespace program::testing {
namespace {

using Lines = std::vector<QString>;
using Trace = std::vector<std::string>;

// The lines of a pass of one "Load" of block 1.
const Lines kLoadBlock1Pass = {"Loading Block 1", "Block 1 Loaded"};

Lines headerOf(int pass) { return {"--------Start of Execution " + QString::number(pass) + "--------", " "}; }

TEST_F(EngineTest, CountedRunningRunsEachPassWithItsHeaderAndEndsWithTheRate) {
    script({"1Load", "2Block 1", "1Reset", "2Global"});
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 3;
    std::vector<qint64> clock = {100'000'000'000, 101'500'000'000};
    size_t reading = 0;
    engine_->setClock([&] { return std::optional<qint64>(clock[reading++]); });
    runToEnd();

    const Lines pass = {"Loading Block 1", "Block 1 Loaded", "Start Global Reset ", "Global Reset complete"};
    Lines expected = {"Reading commands into buffer...", "Reading complete.", "Reading files into buffer...",
                      "Reading complete."};
    for (int p = 1; p <= 3; ++p) {
        for (const QString& l : headerOf(p)) expected.push_back(l);
        for (const QString& l : pass) expected.push_back(l);
    }
    expected.push_back(" ");
    expected.push_back("--------End of Execution 3 (2 Executions per second)");
    EXPECT_EQ(history_, expected);
    // The window keeps the last pass only.
    EXPECT_EQ(lines().front(), "--------Start of Execution 3--------");
    EXPECT_EQ(lines().size(), 2u + pass.size() + 2u);

    const Trace one = {"load 1", "data 6144", "reset all"};
    Trace all;
    for (int p = 0; p < 3; ++p) all.insert(all.end(), one.begin(), one.end());
    EXPECT_EQ(trace(), all);

    EXPECT_FALSE(engine_->isRunning());
    EXPECT_TRUE(state_.m_bStop);
    EXPECT_FALSE(state_.toolbar.runPressed);
    EXPECT_FALSE(state_.progressVisible);
    EXPECT_EQ(host_.enabling, (std::vector<bool>{false, true}));
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(EngineTest, ZeroOrFewerPassesRunExactlyOne) {
    script({"1Load", "2Block 2"});
    settings_.g_bContinuous = false;
    for (int16_t iterations : {0, -5}) {
        board_->clearRequests();
        settings_.g_iIterations = iterations;
        runToEnd();
        EXPECT_EQ(trace(), (Trace{"load 2", "data 6144"})) << iterations;
        EXPECT_EQ(lines().back(), endLine(1)) << iterations;
    }
}

// The rate is the passes over the elapsed seconds on a monotonic clock, however short or long the run and
// whatever the time of day; only a time that cannot be measured gives the end line without a rate.
TEST_F(EngineTest, TheRateComesFromTheElapsedTimeInTheGeneralNumberFormat) {
    script({"1Load", "2Block 1"});
    settings_.g_bContinuous = false;
    const struct {
        int16_t passes;
        std::optional<qint64> start, end;  // readings in nanoseconds
        const char* line;
    } cases[] = {
        {4, 10'000'000'000, 12'500'000'000, "--------End of Execution 4 (1.6 Executions per second)"},
        {1, 0, 1'500'000, "--------End of Execution 1 (666.666666666667 Executions per second)"},
        {1, 55'000'000'000'000, 55'000'003'900'000, "--------End of Execution 1 (256.410256410256 Executions per second)"},
        {1, 7, 8, "--------End of Execution 1 (1000000000 Executions per second)"},
        {3, 86'399'500'000'000, 86'400'250'000'000, "--------End of Execution 3 (4 Executions per second)"},
        {3, 5, 7'200'000'000'005, "--------End of Execution 3 (0.000416666666666667 Executions per second)"},
        {2, 5'000'000'000, 5'000'000'000, "--------End of Execution 2--------"},
        {2, std::nullopt, 5'000'000'000, "--------End of Execution 2--------"},
        {2, 5'000'000'000, std::nullopt, "--------End of Execution 2--------"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        settings_.g_iIterations = c.passes;
        size_t reading = 0;
        engine_->setClock([&] { return reading++ == 0 ? c.start : c.end; });
        runToEnd();
        EXPECT_EQ(lines().back(), c.line);
        EXPECT_EQ(reading, 2u);
    }
}

// The program's own clock: an ordinary run always has its rate, and it is no more than the passes over
// the time the run took from outside.
TEST_F(EngineTest, AShortRunOnTheMonotonicClockHasItsRate) {
    engine_ = std::make_unique<ExecutionEngine>(*device_, status_, grid_, state_, settings_, host_);
    script({"1Reset", "2Block 1"});
    settings_.g_bContinuous = false;
    for (int16_t passes : {1, 2, 20}) {
        settings_.g_iIterations = passes;
        QElapsedTimer outside;
        outside.start();
        runToEnd();
        const double seconds = double(outside.nsecsElapsed()) / 1e9;
        const QString prefix = "--------End of Execution " + QString::number(passes) + " (";
        const QString line = lines().back();
        ASSERT_TRUE(line.startsWith(prefix) && line.endsWith(" Executions per second)")) << line.toStdString();
        bool ok = false;
        const double rate = line.mid(prefix.size()).section(' ', 0, 0).toDouble(&ok);
        ASSERT_TRUE(ok) << line.toStdString();
        EXPECT_GE(rate * seconds, passes * (1 - 1e-12)) << line.toStdString();
    }
}

TEST_F(EngineTest, ContinuousRunningStopsAfterThePassInProgress) {
    script({"1Load", "2Block 1"});
    // The user's click arrives while pass 2 runs; with no delays it is seen after that pass.
    QObject::connect(engine_.get(), &ExecutionEngine::passExecuted, [this](int32_t pass) {
        if (pass == 1) QTimer::singleShot(0, engine_.get(), [this] { engine_->StopExecution(); });
    });
    start();
    EXPECT_TRUE(engine_->isRunning());  // the run goes on in the event loop
    waitForEnd();
    EXPECT_EQ(lines(), (Lines{headerOf(2)[0], " ", "Loading Block 1", "Block 1 Loaded", " ", lines().back()}));
    EXPECT_EQ(lines().back(), endLine(2));
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144", "load 1", "data 6144"}));
}

TEST_F(EngineTest, StopPressedTwiceActsOnce) {
    script({"1Load", "2Block 1"});
    QObject::connect(engine_.get(), &ExecutionEngine::passExecuted, [this](int32_t) {
        engine_->StopExecution();
        engine_->StopExecution();
    });
    runToEnd();
    EXPECT_EQ(host_.enabling, (std::vector<bool>{false, true}));
    EXPECT_EQ(lines().back(), endLine(1));
}

TEST_F(EngineTest, DelaysWaitOnTimersAndStopDuringACommandDelayLetsTheRestOfThePassReturnStopped) {
    script({"1Load", "2Block 1", "1Load", "2Block 2", "1Load", "2Block 3"});
    settings_.g_iCmdDelay = 5;
    settings_.g_iExecDelay = 5;
    start();
    // The first command ran; the engine now waits for its timer with the event loop free.
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144"}));
    EXPECT_TRUE(engine_->CommandDelayTimer().isActive());
    EXPECT_EQ(engine_->CommandDelayTimer().interval(), 5);
    EXPECT_EQ(engine_->IterationDelayTimer().interval(), 5);
    runUntil([this] { return trace().size() == 4; });  // the second command, after one delay
    engine_->StopExecution();
    EXPECT_EQ(host_.enabling.back(), true);  // idle at once, while the pass winds down
    EXPECT_TRUE(engine_->isRunning());
    waitForEnd();
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144", "load 2", "data 6144"}));
    EXPECT_EQ(lines(), (Lines{headerOf(1)[0], " ", "Loading Block 1", "Block 1 Loaded", "Loading Block 2",
                              "Block 2 Loaded", " ", lines().back()}));
    EXPECT_EQ(lines().back(), endLine(1));
}

// Every wait lasts at least its interval on the monotonic clock: from the line a command wrote last to the
// next line, one command delay, and between passes the pass delay as well.
TEST_F(EngineTest, NoWaitEndsBeforeItsInterval) {
    script({"1Reset", "2Block 1", "1Reset", "2Block 2"});
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 2;
    settings_.g_iCmdDelay = 200;
    settings_.g_iExecDelay = 200;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<QString, qint64>> written;
    QObject::connect(&status_, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        for (int i = first; i <= last; ++i) written.emplace_back(status_.line(i), clock.nsecsElapsed());
    });
    runToEnd();
    const qint64 ms = 1'000'000;
    int waits = 0;
    for (size_t i = 0; i + 1 < written.size(); ++i) {
        const QString& line = written[i].first;
        if (!line.endsWith(" reset")) continue;  // a command's done line: the command delay follows
        const bool lastOfPass = line == "Block 2 reset" && written[i + 1].first != " ";
        const qint64 least = (lastOfPass ? 400 : 200) * ms;
        EXPECT_GE(written[i + 1].second - written[i].second, least) << line.toStdString() << " -> "
                                                                    << written[i + 1].first.toStdString();
        ++waits;
    }
    EXPECT_EQ(waits, 4);
}

// Rows beyond what 16 bits count: every row of a long script runs, and a marker far down is honoured.
TEST_F(EngineTest, ALongScriptRunsEveryRow) {
    const struct {
        int rows;
        int startMarker;  // the command row that carries "start", or -1
        Trace expected;
    } cases[] = {
        {32770, -1, {"reset 1", "reset 2"}},
        {65536, -1, {"reset 1", "reset 2"}},
        {70000, -1, {"reset 1", "reset 2"}},
        {70000, 40000, {"reset 3", "reset 2"}},
    };
    settings_.g_bContinuous = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, start marker " + std::to_string(c.startMarker));
        grid_.Clear();
        state_.g_iCommandCount = 0;
        state_.g_iMarkerCount = 0;
        board_->clearRequests();
        script({"1Reset", "2Block 1"});
        // Words that are no command: skipped with their argument row, without a word to the board.
        while (grid_.Rows() < c.rows - 2) script({"1load", "2x"});
        script({"1Reset", "2Block 2"});
        ASSERT_EQ(grid_.Rows(), c.rows);
        if (c.startMarker >= 0) {
            grid_.setTextMatrix(c.startMarker + 1, "Block 3");
            grid_.setTextMatrix(c.startMarker, "Reset");
            grid_.setKey(c.startMarker, "start");
            state_.g_iMarkerCount = 1;
        }
        runToEnd();
        EXPECT_EQ(trace(), c.expected);
        EXPECT_EQ(lines().back(), endLine(1));
        EXPECT_EQ(int(engine_->commandBuffer().size()), (c.rows - (c.startMarker < 0 ? 0 : c.startMarker)) / 2);
        EXPECT_EQ(engine_->execRow(), c.rows);  // the reader went one row past the last
    }
}

TEST_F(EngineTest, PassDelayElapsesBetweenPassesButNotAfterTheLast) {
    script({"1Load", "2Block 1"});
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 2;
    settings_.g_iExecDelay = 5;
    int waitsSeen = 0;
    QObject::connect(engine_.get(), &ExecutionEngine::passExecuted, [&](int32_t) {
        QTimer::singleShot(0, engine_.get(), [&] { waitsSeen += engine_->IterationDelayTimer().isActive(); });
    });
    runToEnd();
    EXPECT_EQ(waitsSeen, 1);
    EXPECT_EQ(trace().size(), 4u);
}

TEST_F(EngineTest, AFailingFirstCommandLetsTheRunGoOnAFailingLastCommandEndsIt) {
    script({"1Load", "2Block 1", "1Reset", "2Block 1"});
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 3;
    board_->failCommand(0xF3, 3);  // the load of every pass fails
    runToEnd();
    EXPECT_EQ(std::count(history_.begin(), history_.end(), QString("Error while loading block 1")), 3);
    EXPECT_EQ(lines().back(), endLine(3));

    history_.clear();
    board_->failCommand(0xF5, 100);  // every reset fails
    runToEnd();
    EXPECT_EQ(lines(), (Lines{headerOf(1)[0], " ", "Loading Block 1", "Block 1 Loaded", "Resetting Block 1",
                              "Error while resetting block 1", " ", lines().back()}));
    EXPECT_EQ(lines().back(), endLine(1));
    EXPECT_TRUE(host_.boxes.empty());  // no box of the program's own
    EXPECT_FALSE(state_.toolbar.runPressed);
}

TEST_F(EngineTest, SyntaxErrorsInRunModeShowNoBoxAndDoNotStop) {
    script({"1Load", "2Block 17", "1Load", "2Block 1"});
    settings_.g_bContinuous = false;
    settings_.g_iIterations = 2;
    runToEnd();
    EXPECT_TRUE(host_.boxes.empty());
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144", "load 1", "data 6144"}));
    EXPECT_EQ(lines().back(), endLine(2));
}

TEST_F(EngineTest, WordsThatAreNoCommandAreSkippedWithTheirArgumentRowAndStillWaitTheDelay) {
    script({"1load", "2Block 1", "1Float Mirrors", "1Load", "2Block 2"});
    settings_.g_bContinuous = false;
    settings_.g_iCmdDelay = 1;
    int waits = 0;
    QObject::connect(&engine_->CommandDelayTimer(), &QTimer::timeout, [&] { ++waits; });
    runToEnd();
    ASSERT_EQ(engine_->commandBuffer().size(), 3u);
    EXPECT_EQ(engine_->commandBuffer()[0].Argument, "Block 1");
    EXPECT_EQ(engine_->commandBuffer()[1].Argument, "");  // "Float Mirrors" takes no argument row
    EXPECT_EQ(engine_->commandBuffer()[2].Command, "Load");
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(trace(), (Trace{"float", "load 2", "data 6144"}));
    EXPECT_EQ(lines(), (Lines{headerOf(1)[0], " ", "Start Float Mirrors", "Float Mirrors complete", "Loading Block 2",
                              "Block 2 Loaded", " ", lines().back()}));
}

TEST_F(EngineTest, AnEmptyRowEndsTheCommandBuffer) {
    script({"1Load", "2Block 1", "1", "1Load", "2Block 2"});
    settings_.g_bContinuous = false;
    runToEnd();
    EXPECT_EQ(engine_->commandBuffer().size(), 1u);
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144"}));

    // An empty first row: not a single command, so the reading fails.
    grid_.Clear();
    script({"1", "1Load", "2Block 2"});
    history_.clear();
    runToEnd();
    EXPECT_EQ(history_, (Lines{"Reading commands into buffer...", "Execution terminated."}));
    EXPECT_EQ(host_.boxTexts(), (Lines{"An error has been encountered while reading the script."}));
    EXPECT_EQ(host_.boxes.back().caption, "Script Error");
    EXPECT_EQ(host_.boxes.back().style, 0x10u);
    EXPECT_FALSE(state_.toolbar.runPressed);
    EXPECT_EQ(host_.enabling.back(), true);
}

TEST_F(EngineTest, AnEmptyGridOnlyShowsItsMessage) {
    status_.AddStatus(QString("kept"));
    engine_->StartExecution(false);
    EXPECT_EQ(host_.boxTexts(), (Lines{"No script has been defined."}));
    EXPECT_EQ(host_.boxes.back().caption, "Script Error");
    EXPECT_EQ(lines(), (Lines{"kept"}));
    EXPECT_TRUE(host_.enabling.empty());
}

TEST_F(EngineTest, ProgressStepsHalveToEvenAndNeverPassOneHundred) {
    EXPECT_EQ(ProgressStep(8), 12);  // 12.5
    EXPECT_EQ(ProgressStep(40), 2);  // 2.5
    EXPECT_EQ(ProgressStep(200), 0);  // 0.5
    EXPECT_EQ(ProgressStep(3), 33);
    EXPECT_EQ(ProgressStep(18), 6);
    // 18 rows of "Float Mirrors": the reading reaches 100 and succeeds.
    for (int i = 0; i < 18; ++i) script({"1Float Mirrors"});
    int highest = 0;
    settings_.g_bContinuous = false;
    QObject::connect(&status_, &QAbstractItemModel::rowsInserted, [&] { highest = std::max(highest, state_.progressValue); });
    runToEnd();
    EXPECT_LE(highest, 100);
    const Trace sent = trace();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("float")), 18);
}

TEST_F(EngineTest, AStartWhileThePreviousRunWindsDownWaitsForItsEndLine) {
    script({"1Load", "2Block 1", "1Load", "2Block 2"});
    settings_.g_iCmdDelay = 5;
    start();
    engine_->StopExecution();  // the pass winds down through its command delays
    start();                   // Run again, enabled since Stop
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144"}));
    int ends = 0;
    QObject::connect(engine_.get(), &ExecutionEngine::runFinished, [&] {
        ++ends;
        if (ends == 2) return;
        // The second run begins only now, with the first run's end line written.
        EXPECT_TRUE(history_.back().startsWith("--------End of Execution 1"));
    });
    runUntil([&] { return ends == 1; });
    EXPECT_TRUE(engine_->isRunning());  // the waiting start has begun
    engine_->StopExecution();
    waitForEnd();
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(trace(), (Trace{"load 1", "data 6144", "load 1", "data 6144"}));
}

}  // namespace
}  // namespace program::testing
