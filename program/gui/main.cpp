// JBX4700: the operator program. The session (the program without its windows) is made first and outlives
// the main window that shows it.
#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>

#include "core/device_control.h"
#include "core/platform_ui.h"
#include "core/program_ui.h"
#include "core/session.h"
#include "gui/mdi_korb.h"
#include "gui/program_font.h"
#include "ui/helpviewer.h"
#include "ui/qtprinter.h"

int main(int argc, char** argv) {
    // Past the file size limit a write then fails with EFBIG, which the save reports, instead of the
    // signal ending the process with the work unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName("JBX4700");
    program::UseProgramFont();
    ui::setPrinters(std::make_shared<ui::QtPrinters>());
    ui::setHelpLauncher(std::make_shared<ui::HelpViewerLauncher>());
    std::string error;
    auto control = program::DeviceControl::create(&error);
    if (!control) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        ui::MessageBox(error, program::kProgramTitle, ui::MB_OK | ui::MB_ICONSTOP);
        return 1;
    }
    program::PlatformUi ui;
    program::Session session(std::move(control), ui, QCoreApplication::applicationDirPath().toStdString());
    program::MDI_KORB window(session);
    QApplication::setWindowIcon(window.windowIcon());
    window.MDIForm_Load();
    window.show();
    return app.exec();
}
