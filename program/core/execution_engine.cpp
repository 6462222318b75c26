#include "core/execution_engine.h"

#include <QLocale>

namespace program {

namespace {
constexpr uint32_t kCritical = 0x10;  // critical icon, OK button

QString passLine(const char* what, int32_t pass) {
    return QStringLiteral("--------") + QLatin1String(what) + QString::number(pass) + QStringLiteral("--------");
}

}  // namespace

ExecutionEngine::ExecutionEngine(ExecControl& control, StatusLog& status, ScriptGrid& grid, ProgramState& state,
                                 const RunSettings& settings, ExecHost& host, QObject* parent)
    : QObject(parent),
      settings_(settings),
      control_(control),
      status_(status),
      grid_(grid),
      state_(state),
      host_(host),
      markers_(grid, state, host),
      executors_(control, status, host, images_, state.m_bStop),
      clock_([this]() -> std::optional<qint64> {
          if (!monotonic_.isValid()) return std::nullopt;
          return monotonic_.nsecsElapsed();
      }) {
    monotonic_.start();
    for (QTimer* timer : {&commandDelayTimer_, &iterationDelayTimer_, &pumpTimer_}) timer->setSingleShot(true);
    // Coarse timers may fire up to 5 % early; every wait lasts at least its interval.
    commandDelayTimer_.setTimerType(Qt::PreciseTimer);
    iterationDelayTimer_.setTimerType(Qt::PreciseTimer);
    commandDelayTimer_.setInterval(1000);
    iterationDelayTimer_.setInterval(2500);
    pumpTimer_.setInterval(0);
    connect(&commandDelayTimer_, &QTimer::timeout, this, &ExecutionEngine::CommandDelayTimer_Timer);
    connect(&iterationDelayTimer_, &QTimer::timeout, this, &ExecutionEngine::IterationDelayTimer_Timer);
    connect(&pumpTimer_, &QTimer::timeout, this, &ExecutionEngine::afterPass);
}

ExecutionEngine::~ExecutionEngine() = default;

void ExecutionEngine::release(bool run, bool step) {
    if (run) state_.toolbar.runPressed = false;
    if (step) state_.toolbar.stepPressed = false;
    host_.toolbarValuesChanged();
}

void ExecutionEngine::showRow(int row) {
    grid_.setRow(row);
    host_.showRow(row);
}

void ExecutionEngine::setProgress(int value) {
    if (state_.progressValue == value) return;
    state_.progressValue = value;
    host_.progressChanged();
}

void ExecutionEngine::showProgress(bool visible) {
    if (state_.progressVisible == visible) return;
    state_.progressVisible = visible;
    host_.progressChanged();
}

void ExecutionEngine::shutdown() {
    for (QTimer* timer : {&commandDelayTimer_, &iterationDelayTimer_, &pumpTimer_}) timer->stop();
    running_ = false;
    pendingStart_.reset();
}

// ---- starting and stopping ----

void ExecutionEngine::StartExecution(bool stepMode) {
    if (running_) {
        // The previous run still winds down (its remaining command delays and pass delay): this start
        // waits until its end line is written instead of sharing the buffer, flags and timers with it.
        if (state_.m_bStop) pendingStart_ = stepMode;
        return;
    }
    state_.m_bStop = false;
    m_bStart = true;
    markers_.Set_StartEnd();
    if (grid_.Rows() == 0) {
        release(true, true);
        host_.messageBox(QStringLiteral("No script has been defined."), QStringLiteral("Script Error"), kCritical);
        return;
    }
    state_.m_bStepThruScript = stepMode;
    status_.ClearStatus();
    m_lPassNumber = 1;
    executors_.forgetLastImage();
    bool ok;
    if (stepMode) {
        state_.m_bPassFinished = false;
        host_.EnableMenuToolbar(false);
        g_iExecRow = state_.m_iStartRow;
        ok = ReadFilesIntoBuffer();
        if (ok) {
            StepExecution();
            return;
        }
        state_.m_bStepThruScript = false;
    } else {
        host_.EnableMenuToolbar(false);
        ok = ReadCommandsIntoBuffer();
        if (ok) {
            RunLoop();
            return;
        }
    }
    release(true, true);
    host_.EnableMenuToolbar(true);
    host_.messageBox(QStringLiteral("An error has been encountered while reading the script."),
                       QStringLiteral("Script Error"), kCritical);
}

void ExecutionEngine::StopExecution() {
    if (state_.m_bStop) return;
    state_.m_bStop = true;
    if (state_.m_bStepThruScript) {
        state_.m_bStepThruScript = false;
        release(false, true);
        // A pass in progress closes: its next command returns 4, reported as stopped, then the end line.
        if (!m_bStart) StepExecution();
    } else {
        release(true, false);
    }
    host_.EnableMenuToolbar(true);
}

void ExecutionEngine::ReportExecError(int16_t code) {
    switch (code) {
    case ExecImageEmpty:
        host_.messageBox(QStringLiteral("Cannot execute command, the image buffer is empty."),
                           QStringLiteral("Error"), kCritical);
        break;
    case ExecStopped:
        status_.AddStatus(QStringLiteral("Execution ") + QString::number(m_lPassNumber) + QStringLiteral(" stopped"));
        break;
    case ExecSyntaxError: {
        const QString row = QString::number(g_iExecRow + 1);
        status_.AddStatus(QStringLiteral("Syntax error on line ") + row);
        host_.messageBox(QStringLiteral("Syntax Error on line ") + row, QStringLiteral("Error"), kCritical);
        break;
    }
    default: break;
    }
}

// ---- reading the script ----

QString ExecutionEngine::ReadNextScriptRow() {
    ++g_iExecRow;
    // Past the range, or past a grid that shrank while stepping: both read as the end of the rows.
    if (g_iExecRow > state_.m_iEndRow || g_iExecRow >= grid_.Rows()) return QString();
    showRow(g_iExecRow);
    return grid_.TextMatrix(g_iExecRow);
}

bool ExecutionEngine::ReadCommandsIntoBuffer() {
    status_.ClearStatus();
    status_.AddStatus(QStringLiteral("Reading commands into buffer..."));
    const int rows = grid_.Rows();
    m_aCommandBuffer.clear();
    m_aCommandBuffer.reserve(rows);
    m_iProgressStep = ProgressStep(rows);
    setProgress(0);
    showProgress(true);
    g_iExecRow = state_.m_iStartRow;
    // Every row is taken literally: a row that holds no command word still takes the next row as argument.
    for (QString word = ReadNextScriptRow(); !word.isEmpty(); word = ReadNextScriptRow()) {
        CommandEntry entry{word, QString()};
        if (word != u"Float Mirrors") entry.Argument = ReadNextScriptRow();
        m_aCommandBuffer.push_back(std::move(entry));
        setProgress(std::min<int>(m_iProgressStep * int(m_aCommandBuffer.size() - 1), 100));
    }
    if (m_aCommandBuffer.empty()) {
        showProgress(false);
        status_.AddStatus(QStringLiteral("Execution terminated."));
        return false;
    }
    setProgress(100);
    showProgress(false);
    status_.AddStatus(QStringLiteral("Reading complete."));
    return ReadFilesIntoBuffer();
}

bool ExecutionEngine::ReadFilesIntoBuffer() {
    status_.AddStatus(QStringLiteral("Reading files into buffer..."));
    const int rows = grid_.Rows();
    m_iProgressStep = ProgressStep(rows);
    setProgress(0);
    showProgress(true);
    // Every row of the grid, not only the range: every picture is buffered before anything runs.
    const int last = rows - 1;
    for (int r = 0; r <= last; ++r) {
        showRow(r);
        const QString text = grid_.TextMatrix(r);
        if (text.contains(u"image", Qt::CaseInsensitive)) {
            const bool mirror = text.contains(u"( Mirror )", Qt::CaseInsensitive);
            ++r;
            bool ok = r <= last;  // an "image" row on the last row has no file name after it
            if (ok) {
                showRow(r);
                ok = AddtoBuffer(grid_.TextMatrix(r), mirror);
            }
            if (!ok) {
                showProgress(false);
                status_.AddStatus(QStringLiteral("Execution terminated."));
                return false;
            }
        }
        setProgress(std::min<int>(m_iProgressStep * r, 100));
    }
    setProgress(100);
    showProgress(false);
    status_.AddStatus(QStringLiteral("Reading complete."));
    return true;
}

bool ExecutionEngine::AddtoBuffer(const QString& FileName, bool blMirror) {
    const QString key = ImageBuffers::keyOf(FileName, blMirror);
    if (BufferExists(key)) return true;
    status_.AddStatus(QStringLiteral("Reading file ") + FileName);
    FrameImage image = NewFrameImage();
    const std::optional<int16_t> r = control_.LoadImageFileToBuffer(FileName, image, blMirror);
    if (!r || *r != 1) return false;  // the control has shown its own message
    images_.add(key, std::move(image));
    return true;
}

// ---- run mode ----

void ExecutionEngine::RunLoop() {
    running_ = true;
    commandDelayTimer_.setInterval(settings_.g_iCmdDelay);
    iterationDelayTimer_.setInterval(settings_.g_iExecDelay);
    t0_ = clock_();
    beginPass();
}

void ExecutionEngine::header() {
    status_.ClearStatus();
    status_.AddStatus(passLine("Start of Execution ", m_lPassNumber));
    status_.AddStatus(QStringLiteral(" "));
}

void ExecutionEngine::beginPass() {
    header();
    lastPassStarted_ = m_lPassNumber;
    setProgress(0);
    showProgress(true);
    passResult_ = 0;
    entry_ = 0;
    lastEntry_ = m_aCommandBuffer.size();
    continuePass();
}

// Runs the pass's commands up to the next command delay; the delay's timer carries it on. Nothing here
// tests the stop flag: after Stop the remaining commands return 4 at once and still wait their delay.
void ExecutionEngine::continuePass() {
    while (entry_ < lastEntry_) {
        const CommandEntry& e = m_aCommandBuffer[entry_++];
        if (const std::optional<CommandWord> word = FindCommandWord(e.Command))
            passResult_ = executors_.Execute(*word, e.Argument);
        if (settings_.g_iCmdDelay > 0) {
            commandDelayTimer_.start();
            return;
        }
    }
    // Only a last command that failed on the device ends the run.
    if (passResult_ == 0) {
        StopExecution();
        finishRun();
        return;
    }
    pumpTimer_.start();  // pending events run once, then afterPass
}

void ExecutionEngine::afterPass() {
    if (!running_) return;
    setProgress(100);
    ++m_lPassNumber;
    emit passExecuted(lastPassStarted_);
    if (settings_.g_bContinuous || m_lPassNumber <= settings_.g_iIterations) {
        if (settings_.g_iExecDelay > 0) {
            iterationDelayTimer_.start();
            return;
        }
    } else {
        StopExecution();
    }
    afterPassDelay();
}

void ExecutionEngine::afterPassDelay() {
    if (!state_.m_bStop)
        beginPass();
    else
        finishRun();
}

void ExecutionEngine::CommandDelayTimer_Timer() {
    if (running_) continuePass();
}

void ExecutionEngine::IterationDelayTimer_Timer() {
    if (running_) afterPassDelay();
}

void ExecutionEngine::finishRun() {
    status_.AddStatus(QStringLiteral(" "));
    // The end line without a rate only when the elapsed time cannot be measured.
    const std::optional<qint64> t1 = clock_();
    const qint64 elapsed = t0_ && t1 ? *t1 - *t0_ : 0;
    const int32_t P = lastPassStarted_;
    if (elapsed > 0) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        const double rate = double(P) / (double(elapsed) / 1e9);
        status_.AddStatus(QStringLiteral("--------End of Execution ") + QString::number(P) + QStringLiteral(" (") +
                          locale.toString(rate, 'g', 15) + QStringLiteral(" Executions per second)"));
    } else {
        status_.AddStatus(passLine("End of Execution ", P));
    }
    showProgress(false);
    running_ = false;
    emit runFinished();
    if (pendingStart_) {
        const bool stepMode = *pendingStart_;
        pendingStart_.reset();
        StartExecution(stepMode);
    }
}

// ---- step mode ----

void ExecutionEngine::StepExecution() {
    if (m_bStart) {
        m_bStart = false;
        status_.ClearStatus();
        // No command rows at all: the bar does not move until the pass closes.
        const int commands = state_.g_iCommandCount;
        m_iProgressStep = commands > 0 ? ProgressStep(commands) : 0;
        header();
        setProgress(0);
        showProgress(true);
    }
    const int16_t r = StepCommands();
    if (r != ExecDone) {
        if (r != ExecEndOfPass) ReportExecError(r);
        state_.m_bPassFinished = true;
    }
    if (state_.m_bPassFinished) {
        setProgress(100);
        g_iExecRow = state_.m_iStartRow;
        status_.AddStatus(QStringLiteral(" "));
        status_.AddStatus(passLine("End of Execution ", m_lPassNumber));
        ++m_lPassNumber;
        m_bStart = true;
        if (settings_.g_bContinuous)
            state_.m_bPassFinished = state_.m_bStop;
        else if (m_lPassNumber > settings_.g_iIterations)
            StopExecution();
        else if (!state_.m_bStop)
            state_.m_bPassFinished = false;
        status_.AddStatus(QStringLiteral(" "));
    }
    release(false, true);
    showProgress(false);
}

int16_t ExecutionEngine::StepCommands() {
    const QString word = ReadNextScriptRow();
    const std::optional<CommandWord> command = FindCommandWord(word);
    if (!command) return ExecEndOfPass;
    const QString argument = *command == CommandWord::FloatMirrors ? QString() : ReadNextScriptRow();
    const int16_t r = executors_.Execute(*command, argument);
    if (r == ExecDone) {
        const int sum = state_.progressValue + m_iProgressStep;
        setProgress(sum < 101 ? sum : 100);
    }
    return r;
}

}  // namespace program
