// The command editor's window frame.
#include "gui/frm_commands.h"

namespace program {

frmCommands::frmCommands(const ProgramState& state, QWidget* parent) : ChildWindow(state, "Commands", true, parent) {
    setObjectName("frmCommands");
    body_ = new QWidget(this);
    setWidget(body_);
}

// The command editor's work; its tabs are not built yet, so there is nothing to enable or apply.
void frmCommands::EnableTab() {}
void frmCommands::ApplyCurrentTab() {}
void frmCommands::AdjustImage() {}

}  // namespace program
