// The main window: the MDI frame with the menu bar and Toolbar1 (built from the one action table), the
// progress bar and the attached icon inside the toolbar, the three child windows, the splash and the
// dialogs of its menus. It is thin: every command goes to the Session it is given (the program's logic),
// and the window shows what the session reports (enabling, toolbar values, check marks, captions).
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <map>
#include <memory>
#include <string>

#include "core/session.h"
#include "gui/action_table.h"
#include "gui/diagnostics_relay.h"

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace program {

class FramePacer;
class frmCommands;
class frmScript;
class frmStatus;
class ChildWindow;

struct StartupOptions {
    int splashMs = 1000;  // the command-delay timer's design interval: how long the splash stays
};

class MDI_KORB : public QMainWindow {
    Q_OBJECT
public:
    // The session outlives the window.
    explicit MDI_KORB(Session& session, StartupOptions options = {});
    ~MDI_KORB() override;

    Session& session() { return session_; }
    frmCommands& commands() { return *frmCommands_; }
    frmScript& script() { return *frmScript_; }
    frmStatus& status() { return *frmStatus_; }
    QMdiArea* mdiArea() const { return mdi_; }
    QToolBar* Toolbar1() const { return toolbar_; }
    QProgressBar* ProgressBar() const { return progress_; }
    QLabel* picAttached() const { return picAttached_; }
    QAction* action(const std::string& name) const;       // a menu item or menu by name ("mnuExecRun")
    QToolButton* button(int index) const;                 // a toolbar button by index (1-based)
    QToolButton* buttonByKey(const std::string& key) const;

    // Start-up: splash, child windows, values, attach. Call once before showing the window.
    void MDIForm_Load();
    void ResizeWindows();
    void UpdateViewMenu();

public slots:
    // Menu handlers.
    void mnuNewScript_Click();
    void mnuNewStatus_Click();
    void mnuOpenScript_Click();
    void mnuOpenStatus_Click();
    void mnuSaveScript_Click();
    void mnuSaveScriptAs_Click();
    void mnuSaveStatus_Click();
    void mnuSaveStatusAs_Click();
    void mnuPrintScript_Click();
    void mnuPrintStatus_Click();
    void mnuFileExit_Click();
    void mnuViewCommands_Click();
    void mnuViewScript_Click();
    void mnuViewStatus_Click();
    void mnuImage_Click();
    void mnuGetDevice_Click();
    void mnuConfigureLdFirmware_Click();
    void mnuConfigureVerifyFirmware_Click();
    void mnuSetEEAdd_Click();
    void mnuTesting_Click();
    void mnuConfigReboot_Click();
    void mnuExecRun_Click();
    void mnuExecStep_Click();
    void mnuExecNextStep_Click();
    void mnuExecStop_Click();
    void mnuExecSetStart_Click();
    void mnuExecSetEnd_Click();
    void mnuRunConfiguration_Click();
    void mnuHelpContents_Click();
    void mnuHelpAbout_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildToolbar(const ActionEntry& entry, std::map<std::string, QMenu*>& buttonMenus);
    void placeToolbarChildren();
    void applyState();  // enabling, toolbar values and check marks from the session
    void applyProgress();
    void progressBarChanged();
    void ReopenChildWindows();
    void ShowChildWindows();
    void toggle(ChildWindow* window);
    void MDIForm_Resize();
    void onCtrlKey(char key, bool statusWindow);
    double scaleWidthTwips() const;
    double scaleHeightTwips() const;

    StartupOptions options_;
    Session& session_;
    std::unique_ptr<DiagnosticsRelay> diagnostics_;
    QMdiArea* mdi_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* picAttached_ = nullptr;
    FramePacer* progressPacer_ = nullptr;  // the bar's value, at most once a display frame
    frmCommands* frmCommands_ = nullptr;
    frmScript* frmScript_ = nullptr;
    frmStatus* frmStatus_ = nullptr;
    QTimer CommandDelayTimer;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    std::map<int, QToolButton*> buttons_;
    std::map<std::string, QToolButton*> buttonsByKey_;
    bool loaded_ = false;
};

}  // namespace program
