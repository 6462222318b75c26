// The execution engine: runs the script's execution range pass after pass (run mode) or one command per
// request (step mode), buffers every picture of the script once, counts passes and reports them in the
// status log. It is driven by the event loop: every wait is a one-shot timer whose event carries the run
// on, so the window stays responsive and Stop takes effect between commands; nothing blocks or sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/device_control.h"
#include "core/engine_host.h"
#include "core/executors.h"
#include "core/image_buffers.h"
#include "core/program_state.h"
#include "core/run_markers.h"
#include "core/run_settings.h"
#include "core/script_grid.h"
#include "core/status_log.h"

namespace program {

struct CommandEntry {
    QString Command;
    QString Argument;  // empty for "Float Mirrors", which has no argument row
};

class ExecutionEngine : public QObject {
    Q_OBJECT
public:
    ExecutionEngine(ExecControl& control, StatusLog& status, ScriptGrid& grid, ProgramState& state,
                    const RunSettings& settings, ExecHost& host, QObject* parent = nullptr);
    ~ExecutionEngine() override;

    void StartExecution(bool stepMode);
    void StopExecution();
    void StepExecution();
    int16_t StepCommands();
    // Next Step: a step unless the last pass of the stepping has closed.
    void mnuExecNextStep_Click() {
        if (!state_.m_bPassFinished) StepExecution();
    }
    // The main window closes: nothing more runs.
    void shutdown();

    QString ReadNextScriptRow();
    bool ReadCommandsIntoBuffer();
    bool ReadFilesIntoBuffer();
    bool AddtoBuffer(const QString& FileName, bool blMirror);
    bool BufferExists(const QString& key) const { return images_.BufferExists(key); }
    void ReportExecError(int16_t code);

    // True from the start of a run until its end line is written (also while it winds down after Stop).
    bool isRunning() const { return running_; }
    ScriptRow execRow() const { return g_iExecRow; }
    const std::vector<CommandEntry>& commandBuffer() const { return m_aCommandBuffer; }

    CommandExecutors& executors() { return executors_; }
    RunMarkers& markers() { return markers_; }
    ImageBuffers& imageBuffers() { return images_; }
    QTimer& CommandDelayTimer() { return commandDelayTimer_; }
    QTimer& IterationDelayTimer() { return iterationDelayTimer_; }

    // The clock of the end line: a monotonic reading in nanoseconds, nothing when it cannot be read. The
    // program's is QElapsedTimer's; tests replace it.
    using Clock = std::function<std::optional<qint64>()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }

signals:
    // The end line of a run has been written and the engine is idle again.
    void runFinished();
    // A run-mode pass has been executed (before the pass delay).
    void passExecuted(int32_t pass);

private:
    void RunLoop();
    void beginPass();
    void continuePass();
    void afterPass();
    void afterPassDelay();
    void finishRun();
    void CommandDelayTimer_Timer();
    void IterationDelayTimer_Timer();
    void header();
    void release(bool run, bool step);
    void showRow(int row);
    void setProgress(int value);
    void showProgress(bool visible);

    const RunSettings& settings_;
    ExecControl& control_;
    StatusLog& status_;
    ScriptGrid& grid_;
    ProgramState& state_;
    ExecHost& host_;
    ImageBuffers images_;
    RunMarkers markers_;

    // m_bStop, m_bStepThruScript and m_bPassFinished live in the program's state (the menus read them).
    bool m_bStart = false;
    int32_t m_lPassNumber = 0;
    int16_t m_iProgressStep = 0;
    ScriptRow g_iExecRow = -1;
    std::vector<CommandEntry> m_aCommandBuffer;

    CommandExecutors executors_;
    QTimer commandDelayTimer_;
    QTimer iterationDelayTimer_;
    QTimer pumpTimer_;  // zero interval: lets pending events run once after every pass

    // The run in progress: where the pass is, its result so far, the last pass started, the clock at start.
    bool running_ = false;
    size_t entry_ = 0;
    size_t lastEntry_ = 0;
    int16_t passResult_ = 0;
    int32_t lastPassStarted_ = 0;
    std::optional<qint64> t0_;
    std::optional<bool> pendingStart_;  // a start asked for while the previous run still winds down
    QElapsedTimer monotonic_;
    Clock clock_;
};

}  // namespace program
