// The about box: the program's version, the control's, the function driver's and the board's firmware and
// hardware versions, read once when it opens, and a button that starts the system-information tool.
#pragma once

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace program {

class DeviceControl;
class ProcessStarter;
class ProgramUi;

class frmAbout : public QWidget {
    Q_OBJECT
public:
    // System Info looks the tool up in the machine's keys of MachineRegistryPath(appFolder) and starts it
    // through `starter`.
    frmAbout(DeviceControl& control, ProgramUi& ui, std::string appFolder, ProcessStarter& starter,
             QWidget* parent = nullptr);

    QLabel* lblTitle() const { return title_; }
    QLabel* lblGuiVersion() const { return values_[0]; }
    QLabel* lblOcxVersion() const { return values_[1]; }
    QLabel* lblDrvrVersion() const { return values_[2]; }
    QLabel* lblFwVersion() const { return values_[3]; }
    QLabel* lblHwVersion() const { return values_[4]; }
    QLabel* caption(int row) const { return captions_[row]; }  // Label4 .. Label8
    QLabel* lblDisclaimer() const { return disclaimer_; }
    QPushButton* cmdOK() const { return ok_; }
    QPushButton* cmdSysInfo() const { return sysInfo_; }

private:
    void Form_Load(DeviceControl& control);

    ProgramUi& ui_;
    std::string appFolder_;
    ProcessStarter& starter_;
    QLabel* title_;
    QLabel* captions_[5];
    QLabel* values_[5];
    QLabel* disclaimer_;
    QPushButton* ok_;
    QPushButton* sysInfo_;
};

// Shows the one about box, loading it when none is open (Help > About, modeless).
frmAbout* ShowAbout(DeviceControl& control, ProgramUi& ui, const std::string& appFolder, ProcessStarter& starter,
                    QWidget* parent);

}  // namespace program
