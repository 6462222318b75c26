// The session: what the main window is without its widgets. It owns the device control, the program's
// state, the status log, the script, the listings, the run settings and the execution engine, and carries
// out the main window's commands: start-up values, attach, the enabling of menus and toolbar, the
// toolbar's dispatch by key, the Execution menu's handlers, firmware download and verification, the
// documents (New, Open, Save, Save As with their questions), printing and the close question. It asks the
// person through ProgramUi and tells the windows through its signals; it never reaches a widget.
//
// How the program is wired: main() makes the PlatformUi and the Session, then the main window, which is
// handed the session and goes before it. The session's members are built in its constructor and go in
// reverse order, the execution engine first. A run goes window -> Session::Toolbar1_ButtonClick ->
// ExecutionEngine -> CommandExecutors -> DeviceControl, which serves the script's members (ExecControl)
// straight over dispatch and answers nothing for a refused call. The windows hear of changes through the
// session's and the models' signals, and hand in what they must at construction. The build keeps this
// side free of windows: the core's include root holds the core alone.
#pragma once

#include <QObject>

#include <memory>
#include <string>

#include "core/about_box.h"
#include "core/device_control.h"
#include "core/enabling.h"
#include "core/engine_host.h"
#include "core/execution_engine.h"
#include "core/listings.h"
#include "core/program_state.h"
#include "core/program_ui.h"
#include "core/run_settings.h"
#include "core/script_document.h"
#include "core/status_log.h"

namespace program {

inline constexpr const char* kHelpFileName = "JBX4700Help/index.html";  // the help's default topic

class Session : public QObject, private ExecHost {
    Q_OBJECT
public:
    // `appFolder` is the program's folder (the control's AppPath, the help file, the firmware dialog).
    Session(std::unique_ptr<DeviceControl> control, ProgramUi& ui, std::string appFolder, QObject* parent = nullptr);
    ~Session() override;

    DeviceControl& control() { return *control_; }
    ProgramState& state() { return state_; }
    const ProgramState& state() const { return state_; }
    RunSettings& runSettings() { return runSettings_; }
    StatusLog& status() { return status_; }
    ScriptDocument& script() { return script_; }
    DeviceListings& listings() { return listings_; }
    ProgramUi& ui() { return ui_; }
    const std::string& appFolder() const { return appFolder_; }
    const MenuToolbarEnabling& enabling() const { return enabling_; }
    ExecutionEngine& engine() { return engine_; }
    // Starts the about box's system-information tool.
    ProcessStarter& processStarter() { return starter_; }

    // The values that every start begins from (the main window's load, after its child windows are shown).
    void InitializeAtLoad();
    bool AttachDevice();
    void ShowConnectionSpeed();
    void EnableMenuToolbar(bool enable) override;

    // Toolbar and Execution menu. A click on a button first changes its value by its style (the run/step
    // group stays pressed and releases the other, the marker buttons toggle), then dispatches by key.
    void toolbarButtonClicked(const std::string& key);
    void Toolbar1_ButtonClick(const std::string& key);
    void Toolbar1_ButtonMenuClick(const std::string& key);
    void mnuExecRun_Click();
    void mnuExecStep_Click();
    void mnuExecNextStep_Click();
    void mnuExecStop_Click();
    void mnuExecSetStart_Click();
    void mnuExecSetEnd_Click();

    // The board menu.
    void mnuGetDevice_Click() { AttachDevice(); }
    void mnuConfigReboot_Click();
    void mnuConfigureLdFirmware_Click();
    int16_t AccessDevice();
    void mnuConfigureVerifyFirmware_Click();
    void setHelp();

    // Documents.
    void NewDocument(DocumentKind kind);
    void OpenDocument(DocumentKind kind);
    void SaveDocument(DocumentKind kind);
    void SaveDocumentAs(DocumentKind kind);
    void SaveScriptFile();
    void SaveStatusFile();

    // The close request of the main window: sets g_bClosing and offers to save a modified script. Never
    // cancels the close.
    void MDIForm_QueryUnload();

    // Print the script or the status log, after the question.
    void PrintScript();
    void PrintStatus();

    // Tells the windows that the state changed (toolbar values, check marks, enabling).
    void notifyStateChanged() { emit stateChanged(); }

signals:
    void stateChanged();
    // The progress bar's value or visibility changed (several times a pass while a run goes on).
    void progressBarChanged();
    // EnableMenuToolbar ran: the View menu's captions are brought up to date.
    void menusEnabled();
    // frmCommands.EnableTab: a script with rows was opened, so the command editor's tabs become usable.
    void enableCommandTabs();

private:
    // What the engine reports (its EnableMenuToolbar is the session's own).
    void messageBox(const QString& text, const QString& caption, uint32_t style) override;
    void showRow(int row) override { emit script_.showRow(row); }
    void toolbarValuesChanged() override { emit stateChanged(); }
    void progressChanged() override { emit progressBarChanged(); }

    // Shows cdlMDI1; nullopt when the user cancelled with the cancel-as-error option on.
    std::optional<std::string> showFileDialog(const ui::FileDialogRequest& request);
    ui::FileDialogRequest firmwareDialog() const;
    // Opens the board and prepares it: true when it is ours and ready, false when it is missing or
    // another product, nothing when the control refused a call.
    std::optional<bool> OpenDevice();

    std::unique_ptr<DeviceControl> control_;
    ProgramUi& ui_;
    std::string appFolder_;
    ProgramState state_;
    RunSettings runSettings_;
    StatusLog status_;
    ScriptDocument script_;
    DeviceListings listings_;
    MenuToolbarEnabling enabling_;
    DetachedProcessStarter starter_;
    // frmScript.m_iPageNumber and frmStatus.m_iPageNumber; each printout starts them at 0.
    int16_t scriptPageNumber_ = 0;
    int16_t statusPageNumber_ = 0;
    // Last, so that it goes first: nothing runs on while the parts it works on are destroyed.
    ExecutionEngine engine_;
};

}  // namespace program
