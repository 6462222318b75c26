// The seam between the main window's Execution menu and toolbar and the execution engine. The session
// calls these from Toolbar1_ButtonClick and the Execution menu handlers; until an engine is installed
// (Session::setExecutionHandler) those commands do nothing.
#pragma once

namespace program {

class ExecutionHandler {
public:
    virtual ~ExecutionHandler() = default;
    virtual void StartExecution(bool stepMode) = 0;
    virtual void StopExecution() = 0;
    virtual void StepExecution() = 0;  // Next Step, while a pass of step mode is open
    // The run range markers: set or remove the marker by the state of toolbar button 12 or 13
    // (ProgramState::toolbar.setStartPressed / setEndPressed), which the caller has already changed.
    virtual void setstart() = 0;
    virtual void setend() = 0;
    // The main window is closing: nothing more may run, not even while the close question is open.
    virtual void abandon() {}
};

}  // namespace program
