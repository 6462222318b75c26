// The execution engine installed in the session: the Execution menu and toolbar reach it through the
// session's ExecutionHandler seam; it reaches the control, the status log, the script grid, the state,
// the enabling and the message boxes through the session.
#pragma once

#include "core/exec_control.h"
#include "core/execution_engine.h"
#include "core/execution_handler.h"
#include "core/session.h"

namespace program {

class SessionExecution final : public ExecutionHandler, private ExecHost {
public:
    explicit SessionExecution(Session& session);
    ~SessionExecution() override;

    ExecutionEngine& engine() { return engine_; }

    void StartExecution(bool stepMode) override { engine_.StartExecution(stepMode); }
    void StopExecution() override { engine_.StopExecution(); }
    void StepExecution() override { engine_.StepExecution(); }
    void setstart() override { engine_.markers().setstart(); }
    void setend() override { engine_.markers().setend(); }

private:
    void EnableMenuToolbar(bool enable) override { session_.EnableMenuToolbar(enable); }
    void messageBox(const QString& text, const QString& caption, uint32_t style) override;
    void stateChanged() override { session_.notifyStateChanged(); }
    void progressChanged() override { session_.notifyStateChanged(); }

    Session& session_;
    DeviceExecControl control_;
    ExecutionEngine engine_;
};

}  // namespace program
