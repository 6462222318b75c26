// The session: start-up values, attach, menus and toolbar, firmware, documents and the close question.
#include "core/session.h"

#include "core/printing.h"
#include "core/status_file.h"
#include "diagnostics/diagnostics.h"
#include "ui/printer.h"

namespace program {

namespace {

// Ties the script, the status log, the run engine and the device control to the menu and toolbar
// commands. Attaching opens the device, rewrites the log and recomputes which items are enabled,
// while run, step and stop pass through the toolbar handlers to the engine. Opening and saving get
// a name from a file dialog and record it once the file operation has succeeded. The paths
// communicate through flags in the shared state, such as m_bDeviceAttached, m_bStepThruScript and
// m_bSaveAs, and stateChanged tells listeners to read that state again.
constexpr uint32_t kDocumentDialogFlags =
    ui::OFN_OVERWRITEPROMPT | ui::OFN_HIDEREADONLY | ui::OFN_PATHMUSTEXIST | ui::OFN_NOREADONLYRETURN;  // 0x8806
constexpr uint32_t kFirmwareDialogFlags =
    ui::OFN_HIDEREADONLY | ui::OFN_FILEMUSTEXIST | ui::OFN_NOREADONLYRETURN;  // 0x9004

// Serves both opening and saving. The flags demand an existing folder but not an existing file, so
// the code that opens the file must still cope with a missing one.
ui::FileDialogRequest documentDialog(ui::FileDialogKind kind, const char* title, const char* fileName) {
    ui::FileDialogRequest r;
    r.kind = kind;
    r.title = title;
    r.fileName = fileName;
    r.filter = "*.txt|*.txt";
    r.flags = kDocumentDialogFlags;
    return r;
}

// Any kind other than kStatusDocument is handled as the script.
bool isStatus(DocumentKind kind) { return kind == kStatusDocument; }

}  // namespace

// The later initialisers use *control_, because the parameter is empty once moved from. This
// relies on control_ being declared before listings_ and engine_, since C++ initialises members in
// declaration order.
Session::Session(std::unique_ptr<DeviceControl> control, ProgramUi& ui, std::string appFolder, QObject* parent)
    : QObject(parent),
      control_(std::move(control)),
      ui_(ui),
      appFolder_(std::move(appFolder)),
      script_(state_, ui_),
      listings_(*control_, status_),
      engine_(*control_, status_, script_.grid(), state_, runSettings_, *this) {
    connect(&script_, &ScriptDocument::markersChanged, this, &Session::stateChanged);
}

Session::~Session() = default;

// The button the user pressed is discarded, so this suits notices and not questions.
void Session::messageBox(const QString& text, const QString& caption, uint32_t style) {
    ui_.messageBox(text.toStdString(), caption.toStdString(), style);
}

// The empty file name and SetModified(1) are the same pair NewDocument uses for a new, unnamed
// script. The signal comes last, so listeners see the complete set of start values.
void Session::InitializeAtLoad() {
    state_.m_iEndRow = 0;
    state_.m_iStartRow = -1;
    state_.g_iSelectedRow = -1;
    state_.g_iCutoff = kDefaultCutoff;
    state_.m_bStatusIsNew = true;
    script_.SetFilename("");
    script_.SetModified(1);
    state_.m_bDeviceAttached = false;
    state_.m_bSaveAs = false;
    state_.cdlCancelError = true;
    InitRunDefaults(runSettings_);
    emit stateChanged();
}

// Has three results: true when the device is ready, false when there is none or its product does
// not match, and no value when a call was refused. AttachDevice needs the last two apart to decide
// whether to log a reason.
std::optional<bool> Session::OpenDevice() {
    const auto opened = control_->GetDevice();
    if (!opened) return std::nullopt;
    if (*opened == 0) return false;
    const auto product = listings_.CheckProductID();
    if (!product || !*product) return product;
    // The application path is set only if EnableParallel was accepted, as the || stops at the
    // first refusal.
    if (!control_->EnableParallel(0) || !control_->setAppPath(appFolder_)) return std::nullopt;
    return true;
}

bool Session::AttachDevice() {
    std::optional<bool> opened;
    std::vector<std::string> platformLines;
    {
        // What the platform says while the control looks for the board (why none was found) would land
        // behind the control's box and then be emptied away with the log: it follows the result line.
        diagnostics::Capture said;
        opened = OpenDevice();
        // Copied out because the capture object ends with this block, while the lines are logged
        // only after the result.
        platformLines = said.lines();
    }
    const bool ok = opened.value_or(false);
    status_.ClearStatus();
    if (!ok) {
        status_.AddStatus(std::string("Device not attached"));
        // The control's reason is added only after a refused call; a plain "not found" has none to
        // show.
        if (!opened) status_.AddStatus(control_->lastRefusal());
        state_.m_bDeviceAttached = false;
    } else {
        ShowConnectionSpeed();
        state_.m_bDeviceAttached = true;
    }
    for (const std::string& line : platformLines) status_.AddStatus(line);
    // Must follow the assignment of m_bDeviceAttached, which decides what gets enabled. It runs
    // after a failure too, so the items reflect the missing device.
    EnableMenuToolbar(true);
    return ok;
}

void Session::ShowConnectionSpeed() {
    // A failed read is reported as full speed.
    const bool high = control_->GetSpeedMode() == int16_t(1);
    status_.AddStatus(std::string(high ? "Connected at high speed (USB 2.0)" : "Connected at full speed (USB 1.1)"));
}

void Session::EnableMenuToolbar(bool enable) {
    // The result is kept because NewDocument and OpenDocument consult it before acting. The
    // program:: qualifier is needed, as the member function hides the free function of the same
    // name.
    enabling_ = program::EnableMenuToolbar(enable, state_.m_bDeviceAttached, state_.m_bStepThruScript);
    emit stateChanged();
    emit menusEnabled();
}

// ---- toolbar and Execution menu ----

void Session::toolbarButtonClicked(const std::string& key) {
    // Run and step behave as a group in which pressing one releases the other, while setstart and
    // setend toggle on each click. Other keys leave the button states alone.
    auto& t = state_.toolbar;
    if (key == "run") {
        t.runPressed = true;
        t.stepPressed = false;
    } else if (key == "step") {
        t.stepPressed = true;
        t.runPressed = false;
    } else if (key == "setstart") {
        t.setStartPressed = !t.setStartPressed;
    } else if (key == "setend") {
        t.setEndPressed = !t.setEndPressed;
    }
    emit stateChanged();
    // Runs after the button states are set and announced, so the command finds them already up to
    // date.
    Toolbar1_ButtonClick(key);
}

void Session::Toolbar1_ButtonClick(const std::string& key) {
    if (key == "run") {
        engine_.StartExecution(false);
    } else if (key == "step") {
        // The first click starts a run in step mode; while that mode is on, further clicks advance
        // the run instead of starting another.
        if (!state_.m_bStepThruScript)
            engine_.StartExecution(true);
        else
            mnuExecNextStep_Click();
    } else if (key == "stop") {
        engine_.StopExecution();
        // The flag is read after StopExecution, so the extra step call is made only if step mode
        // is still on by then.
        if (state_.m_bStepThruScript) mnuExecNextStep_Click();
    } else if (key == "help") {
        setHelp();
    } else if (key == "setstart") {
        engine_.markers().setstart();
    } else if (key == "setend") {
        engine_.markers().setend();
    }
    // The faces of the dropdown buttons do nothing; their arrows open their menus.
}

void Session::Toolbar1_ButtonMenuClick(const std::string& key) {
    static const struct {
        const char* key;
        void (Session::*command)(DocumentKind);
        DocumentKind kind;
    } documents[] = {
        {"newScript", &Session::NewDocument, kScriptDocument},     {"newStatus", &Session::NewDocument, kStatusDocument},
        {"openScript", &Session::OpenDocument, kScriptDocument},   {"openStatus", &Session::OpenDocument, kStatusDocument},
        {"saveScript", &Session::SaveDocument, kScriptDocument},   {"saveStatus", &Session::SaveDocument, kStatusDocument},
        {"saveScriptAs", &Session::SaveDocumentAs, kScriptDocument},
        {"saveStatusAs", &Session::SaveDocumentAs, kStatusDocument},
    };
    // The first match runs its command and leaves the function, so the print keys below are
    // compared only when the table has no entry. An unknown key does nothing.
    for (const auto& d : documents)
        if (key == d.key) return (this->*d.command)(d.kind);
    if (key == "printScript") PrintScript();
    if (key == "printStatus") PrintStatus();
}

void Session::PrintScript() { program::PrintScript(ui_, script_.grid(), *ui::printers(), scriptPageNumber_); }
void Session::PrintStatus() { program::PrintStatus(ui_, status_, *ui::printers(), statusPageNumber_); }

// Pressing a button of the run/step group by value is what a click does.
void Session::mnuExecRun_Click() { toolbarButtonClicked("run"); }
void Session::mnuExecStep_Click() { toolbarButtonClicked("step"); }

// Once the pass has finished, a step request is ignored, whether it comes from the menu, the step
// button or a stop during stepping.
void Session::mnuExecNextStep_Click() {
    if (!state_.m_bPassFinished) engine_.StepExecution();
}

// Goes straight to the command, since stop has no pressed state for toolbarButtonClicked to set.
void Session::mnuExecStop_Click() { Toolbar1_ButtonClick("stop"); }

// The menu's check mark decides the new value and the toolbar button is made to match. Calling
// toolbarButtonClicked here would toggle the button a second time: false becomes true, then false
// again, while the menu stays checked.
void Session::mnuExecSetStart_Click() {
    const bool set = !state_.mnuExecSetStartChecked;
    state_.mnuExecSetStartChecked = set;
    state_.toolbar.setStartPressed = set;
    emit stateChanged();
    Toolbar1_ButtonClick("setstart");
}

void Session::mnuExecSetEnd_Click() {
    const bool set = !state_.mnuExecSetEndChecked;
    state_.mnuExecSetEndChecked = set;
    state_.toolbar.setEndPressed = set;
    emit stateChanged();
    Toolbar1_ButtonClick("setend");
}

// ---- the board menu ----

// Reboot's result and failures are not reported.
void Session::mnuConfigReboot_Click() { control_->Reboot(); }

ui::FileDialogRequest Session::firmwareDialog() const {
    ui::FileDialogRequest r;
    r.kind = ui::FileDialogKind::Open;
    r.filter = "Veltrix 4700 files (*.iic)|*.iic|All files (*.*)|*.*";
    r.defaultExt = ".iic";
    r.flags = kFirmwareDialogFlags;
    // A pattern instead of a file name, pointing the dialog at the .iic files in the application
    // folder.
    r.fileName = appFolder_ + "/*.iic";
    return r;
}

void Session::mnuConfigureLdFirmware_Click() {
    BusyScope busy(ui_);
    AccessDevice();
}

// Returns 1 when the board has to be attached again, and 0 after a cancelled dialog, a refused
// call or a failed load. Only the failed load shows the error box.
int16_t Session::AccessDevice() {
    ui_.setBusy(true);
    const auto name = showFileDialog(firmwareDialog());
    if (!name || name->empty()) return 0;
    const auto r = control_->DownloadCode(*name);
    if (!r) return 0;  // a refused call ends the command quietly
    if (*r != 0) {
        // Only result 1 is logged as a load, replacing the log's content. Other non-zero results
        // leave the log as it is but still mark the device as detached.
        if (*r == 1) {
            status_.ClearStatus();
            status_.AddStatus(std::string("The Firmware has been loaded."));
        }
        // Written or not replaced: either way the board must be attached again.
        state_.m_bDeviceAttached = false;
        EnableMenuToolbar(true);
        return 1;
    }
    ui_.messageBox("Error while loading the firware.", "Error", ui::MB_OK | ui::MB_ICONSTOP);
    return 0;
}

void Session::mnuConfigureVerifyFirmware_Click() {
    BusyScope busy(ui_);
    const auto name = showFileDialog(firmwareDialog());
    if (!name || name->empty()) return;
    // Cleared only after a file was chosen, so cancelling keeps the log. A refused verification
    // leaves it empty.
    status_.ClearStatus();
    const auto r = control_->VerifyFirmware(*name);
    if (!r) return;  // ends the command, as every error of the verification does
    status_.AddStatus(std::string(*r == 1 ? "Verification completed successfully." : "Verification Error."));
}

void Session::setHelp() { ui_.showHelp(appFolder_ + "/" + kHelpFileName); }

// ---- documents ----

std::optional<std::string> Session::showFileDialog(const ui::FileDialogRequest& request) {
    const ui::FileDialogAnswer answer = ui_.fileDialog(request);
    if (answer.cancelled) {
        // Callers can tell the two forms of cancelling apart: without a value SaveScriptFile
        // leaves the script untouched, whereas an empty name makes it mark the script as new and
        // unnamed.
        if (state_.cdlCancelError) return std::nullopt;
        return std::string();
    }
    return answer.fileName;
}

void Session::NewDocument(DocumentKind kind) {
    // The windows' Ctrl keys reach this while a run keeps the File menu disabled: then nothing happens.
    if (!enabling_[EnableItem::mnuFile]) return;
    if (!isStatus(kind)) {
        // The question has to come before the script is replaced. It offers no way back: answering
        // No, cancelling the save dialog or a failed save all continue to the new script.
        if (script_.IsScriptModified() &&
            ui_.messageBox("Save the current script?", "Script", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
            SaveScriptFile();
        script_.ConfigFolderTree();
        script_.SetFilename("");
        script_.SetModified(1);
        state_.g_iCommandCount = 0;
        // An INS whose input was refused must not reach into the new script: its row is gone.
        state_.g_bInsertMode = false;
    } else {
        // Asked every time, because no modified state is consulted for the log.
        if (ui_.messageBox("Save the current status?", "Status", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
            SaveStatusFile();
        status_.ClearStatus();
        // The old file name stays in m_sCurrentFileName, but this flag makes the next save ask for
        // a name instead of using it.
        state_.m_bStatusIsNew = true;
    }
    emit stateChanged();
}

void Session::OpenDocument(DocumentKind kind) {
    if (!enabling_[EnableItem::mnuFile]) return;
    // Runs before the dialog, so cancelling the dialog leaves a new document. For a script the
    // order also matters because OpenScript appends its rows to what the grid holds.
    NewDocument(kind);
    const bool status = isStatus(kind);
    const auto name =
        showFileDialog(documentDialog(ui::FileDialogKind::Open, status ? "Open Status" : "Open Script", ""));
    if (!name || name->empty()) return;
    if (!status) {
        bool ok;
        {
            // The inner block ends the busy scope before the result is handled and any signal goes
            // out.
            BusyScope busy(ui_);
            ok = script_.OpenScript(*name);
        }
        // A file that failed to open leaves the script new and without that name, so that a later plain
        // Save cannot overwrite it.
        if (!ok) return;
        // True from two rows upwards: a single row gives 0 and sends no signal.
        if (script_.grid().Rows() - 1 > 0) emit enableCommandTabs();
        // The same value is set after a successful save, so an opened script and a saved one start
        // from the same state.
        script_.SetModified(3);
        script_.SetFilename(*name);
    } else {
        bool ok;
        {
            BusyScope busy(ui_);
            ok = OpenStatus(status_, *name, ui_);
        }
        if (!ok) return;
        state_.m_bStatusIsNew = false;
        state_.m_sCurrentFileName = *name;
    }
    emit stateChanged();
}

void Session::SaveDocument(DocumentKind kind) {
    // Cleared on each plain save, because SaveDocumentAs leaves the flag set and the save
    // functions would otherwise ask for a name again.
    state_.m_bSaveAs = false;
    isStatus(kind) ? SaveStatusFile() : SaveScriptFile();
}

void Session::SaveDocumentAs(DocumentKind kind) {
    state_.m_bSaveAs = true;
    isStatus(kind) ? SaveStatusFile() : SaveScriptFile();
}

void Session::SaveScriptFile() {
    std::string name;
    // A script that already has a file is written back without a dialog. The suggested name
    // Script1.txt appears only for a plain save of a new script; Save As starts with an empty
    // field.
    if (script_.IsScriptNew() || state_.m_bSaveAs) {
        const auto chosen = showFileDialog(
            documentDialog(ui::FileDialogKind::Save, "Save Script", state_.m_bSaveAs ? "" : "Script1.txt"));
        if (!chosen) return;
        name = *chosen;
    } else {
        name = script_.GetFilename();
    }
    // Nothing is written without a name; the script goes back to being new, so the next save asks
    // again.
    if (name.empty()) {
        script_.SetFilename("");
        script_.SetModified(1);
        return;
    }
    bool ok;
    {
        BusyScope busy(ui_);
        ok = script_.Save(name);
    }
    // A failed save has shown its error; the script keeps its name and stays modified.
    if (!ok) return;
    script_.SetModified(3);
    script_.SetFilename(name);
    ui_.messageBox("The Script has been saved", "Script", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

void Session::SaveStatusFile() {
    std::string name = state_.m_sCurrentFileName;
    // The current name is used only when the log already belongs to a file and this is not a Save
    // As; otherwise the chosen name replaces it.
    if (state_.m_bStatusIsNew || state_.m_bSaveAs) {
        const auto chosen = showFileDialog(
            documentDialog(ui::FileDialogKind::Save, "Save Status", state_.m_bSaveAs ? "" : "Status1.txt"));
        if (!chosen) return;
        name = *chosen;
    }
    // Unlike the script's save, an empty name changes no state here.
    if (name.empty()) return;
    bool ok;
    {
        BusyScope busy(ui_);
        ok = SaveStatus(status_, name, ui_);
    }
    // A failed save keeps the log's earlier file and state.
    if (!ok) return;
    state_.m_sCurrentFileName = name;
    ui_.messageBox("The Status has been saved", "Status", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    state_.m_bStatusIsNew = false;
}

// The closing flag is set first, so it is already visible to whatever shutdown runs, and the
// engine is shut down before the question appears. Only the script is asked about, not the log,
// and since nothing is returned, neither No nor a failed save can hold up the closing from here.
void Session::MDIForm_QueryUnload() {
    state_.g_bClosing = true;
    engine_.shutdown();
    if (script_.IsScriptModified() &&
        ui_.messageBox("Save the current script?", "Script", ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::IDYES)
        SaveScriptFile();
}

}  // namespace program
