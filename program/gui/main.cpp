// JBX4700: the operator program. It lives exactly as long as its main window.
#include <QApplication>
#include <QIcon>

#include "core/device_control.h"
#include "core/program_ui.h"
#include "gui/extensions.h"
#include "gui/mdi_korb.h"
#include "ui/helpviewer.h"
#include "ui/qtprinter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("JBX4700");
    ui::setPrinters(std::make_shared<ui::QtPrinters>());
    ui::setHelpLauncher(std::make_shared<ui::HelpViewerLauncher>());
    std::string error;
    auto control = program::DeviceControl::create(&error);
    if (!control) {
        ui::MessageBox(error + "\nRegister it with jbx-regsvr (see the README).", program::kProgramTitle,
                       ui::MB_OK | ui::MB_ICONSTOP);
        return 1;
    }
    program::MDI_KORB window(std::move(control), QCoreApplication::applicationDirPath().toStdString());
    QApplication::setWindowIcon(window.windowIcon());
    program::installExtensions(window);
    window.MDIForm_Load();
    window.show();
    return app.exec();
}
