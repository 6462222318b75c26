// The parts that extend the main window. Each adds one line here.
#include "gui/extensions.h"

#include "core/session_execution.h"
#include "gui/dialogs_extension.h"
#include "gui/frm_commands.h"
#include "gui/mdi_korb.h"

namespace program {

void installExtensions(MDI_KORB& window) {
    installDialogs(window);
    SessionExecution& execution = SessionExecution::install(window.session());
    // The command editor tests its block lists with the executors' parser, command type 0 (check only).
    window.commands().checkBlockList = [&execution](const QString& list) {
        return execution.engine().executors().PreformMultiBlockCmd(list, 0);
    };
}

}  // namespace program
