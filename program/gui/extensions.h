// Where the parts of the program that own windows of their own (the command editor, printing, the dialogs,
// the about box, the help viewer, the execution engine) connect them to the main window: one call each in
// installExtensions, which main() calls after building the window.
#pragma once

namespace program {

class MDI_KORB;

void installExtensions(MDI_KORB& window);

}  // namespace program
