// The parts that extend the main window. Each adds one line here.
#include "gui/extensions.h"

#include "core/session_execution.h"
#include "gui/dialogs_extension.h"
#include "gui/mdi_korb.h"

namespace program {

void installExtensions(MDI_KORB& window) {
    installDialogs(window);
    SessionExecution::install(window.session());
}

}  // namespace program
