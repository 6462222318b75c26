// Printing, the dialogs, the about box and the help viewer, connected to the main window's hooks.
#pragma once

namespace program {

class MDI_KORB;

void installDialogs(MDI_KORB& window);

}  // namespace program
