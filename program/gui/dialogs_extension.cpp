// The main window's hooks for printing, frmConfig, frmEEPromAdd, frmDiagnostics, frmAbout and frmAdjust.
#include "gui/dialogs_extension.h"

#include "core/about_box.h"
#include "core/printing.h"
#include "gui/frm_about.h"
#include "gui/frm_config.h"
#include "gui/frm_commands.h"
#include "gui/frm_diagnostics.h"
#include "gui/frm_small_dialogs.h"
#include "gui/frm_status.h"
#include "gui/mdi_korb.h"
#include "ui/printer.h"

namespace program {

namespace {

// frmScript.m_iPageNumber and frmStatus.m_iPageNumber; each printout starts them at 0.
struct PageCounters {
    int16_t script = 0;
    int16_t status = 0;
};

}  // namespace

// The lambdas hold references to the window and its session, so both must live as long as the
// hooks can be called. The grid, status and other session parts are fetched at each call, not when
// the hooks are installed.
void installDialogs(MDI_KORB& window) {
    Session& session = window.session();
    // Static because the lambdas use both objects long after this function has returned; the page
    // counters also keep their values between printouts.
    static PageCounters pages;
    static DetachedProcessStarter starter;

    session.printScript = [&session] { PrintScript(session.ui(), session.script().grid(), *ui::printers(), pages.script); };
    session.printStatus = [&session] { PrintStatus(session.ui(), session.status(), *ui::printers(), pages.status); };

    window.commands().showAdjustImage = [&window, &session] { ShowAdjustImage(session.ui(), &window); };

    auto& hooks = window.hooks();
    hooks.ShowConfig = [&window, &session] {
        // Each call builds a new dialog on the stack, and exec returns only when it is closed, so
        // nothing needs deleting.
        frmConfig dialog(session.runSettings(), &window);
        dialog.exec();
    };
    hooks.ShowEEPromAdd = [&window, &session] {
        frmEEPromAdd dialog(session.control(), session.status(), &window);
        dialog.exec();
    };
    hooks.ShowDiagnostics = [&window, &session] {
        // The dialog gets the reboot as a callback, which runs the main window's own handler.
        frmDiagnostics dialog(session.listings(), session.status(), [&window] { window.mnuConfigReboot_Click(); }, &window);
        dialog.exec();
    };
    hooks.ShowAbout = [&window, &session] {
        ShowAbout(session.control(), session.ui(), session.appFolder(), starter, &window);
    };
}

}  // namespace program
