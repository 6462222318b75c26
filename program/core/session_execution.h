// The execution engine installed in the session: the Execution menu and toolbar reach it through the
// session's ExecutionHandler seam; it reaches the control, the status log, the script grid, the state,
// the enabling and the message boxes through the session. It lives as long as the session.
#pragma once

#include <QObject>

#include "core/exec_control.h"
#include "core/execution_engine.h"
#include "core/execution_handler.h"
#include "core/session.h"

namespace program {

class SessionExecution final : public QObject, public ExecutionHandler, private ExecHost {
    Q_OBJECT
public:
    // Makes the engine a child of the session and installs it as the session's execution handler.
    static SessionExecution& install(Session& session) { return *new SessionExecution(session); }
    ~SessionExecution() override;

    ExecutionEngine& engine() { return engine_; }

    void StartExecution(bool stepMode) override { engine_.StartExecution(stepMode); }
    void StopExecution() override { engine_.StopExecution(); }
    void StepExecution() override { engine_.StepExecution(); }
    void setstart() override { engine_.markers().setstart(); }
    void setend() override { engine_.markers().setend(); }
    void abandon() override { engine_.shutdown(); }

private:
    explicit SessionExecution(Session& session);

    void EnableMenuToolbar(bool enable) override { session_.EnableMenuToolbar(enable); }
    void messageBox(const QString& text, const QString& caption, uint32_t style) override;
    void showRow(int row) override { emit session_.script().showRow(row); }
    void stateChanged() override { session_.notifyStateChanged(); }
    void progressChanged() override { session_.notifyStateChanged(); }

    Session& session_;
    bool sessionGone_ = false;  // destroyed along with the session: nothing of it may be touched then
    DeviceExecControl control_;
    ExecutionEngine engine_;
};

}  // namespace program
