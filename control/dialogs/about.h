// The control's about box.
#pragma once

namespace jbx {

// Shows the about dialog (dialog 1) modally through the control's dialog gateway; its result is ignored.
void ShowAboutDialog();

}  // namespace jbx
