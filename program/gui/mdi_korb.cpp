// The main window.
#include "gui/mdi_korb.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>

#include "gui/frame_pacer.h"
#include "gui/frm_about.h"
#include "gui/frm_commands.h"
#include "gui/frm_config.h"
#include "gui/frm_diagnostics.h"
#include "gui/frm_script.h"
#include "gui/frm_small_dialogs.h"
#include "gui/frm_splash.h"
#include "gui/frm_status.h"
#include "gui/menu_keys.h"

// The artwork is compiled into this static library; the linker keeps it only when it is asked for.
static void initProgramResources() { Q_INIT_RESOURCE(program); }

namespace program {

// The order of construction matters: the resources are registered before the icon is loaded from
// them, and the toolbar, actions and child windows exist before the session's signals are
// connected, because the slots use those pointers without testing them.
MDI_KORB::MDI_KORB(Session& session, StartupOptions options) : options_(options), session_(session) {
    initProgramResources();
    setObjectName("MDI_KORB");
    setWindowTitle("  Veltrix 4700 Controller");
    setWindowIcon(QIcon(":/program/icon.png"));
    diagnostics_ = std::make_unique<DiagnosticsRelay>(session_.status());

    mdi_ = new QMdiArea(this);
    mdi_->setObjectName("MDIClient");
    mdi_->setBackground(palette().brush(QPalette::Dark));  // the application workspace colour
    // The viewport's size is the client area, and it has changed by the time the viewport hears of it.
    mdi_->viewport()->installEventFilter(this);
    // The main window takes ownership of the MDI area here, yet the destructor deletes it by hand
    // to fix the moment at which it goes.
    setCentralWidget(mdi_);

    buildActions();
    placeToolbarChildren();
    // Gathered after buildActions, since actions_ is empty before it. Actions without a shortcut
    // are left out, so MenuKeysFirst gets just those that a key can trigger.
    std::vector<QAction*> withKeys;
    for (const auto& [name, a] : actions_)
        if (!a->shortcut().isEmpty()) withKeys.push_back(a);
    new MenuKeysFirst(this, std::move(withKeys));

    frmCommands_ = new frmCommands(session_);
    frmScript_ = new frmScript(session_.state(), session_.script());
    frmStatus_ = new frmStatus(session_.state(), session_.status());
    for (ChildWindow* w : {static_cast<ChildWindow*>(frmCommands_), static_cast<ChildWindow*>(frmScript_),
                           static_cast<ChildWindow*>(frmStatus_)}) {
        // The child windows are made without a parent; adding them hands them to the MDI area, so
        // deleting mdi_ deletes them too. They stay hidden until ShowChildWindows has given them
        // their places.
        mdi_->addSubWindow(w);
        w->hide();
    }
    // Both windows send the same four keys; the second argument of onCtrlKey tells whether the
    // script or the status log is meant.
    connect(frmScript_, &frmScript::ctrlKey, this, [this](char key) { onCtrlKey(key, false); });
    connect(frmStatus_, &frmStatus::ctrlKey, this, [this](char key) { onCtrlKey(key, true); });
    connect(&session_, &Session::stateChanged, this, &MDI_KORB::applyState);
    // Made before progressBarChanged is connected, as that slot calls request() on it without a
    // null test.
    progressPacer_ = new FramePacer([this] { applyProgress(); }, this);
    connect(&session_, &Session::progressBarChanged, this, &MDI_KORB::progressBarChanged);
    // The status list shows a run's last line as soon as the run has written it.
    connect(&session_.engine(), &ExecutionEngine::runFinished, frmStatus_, &frmStatus::showLastLine);
    connect(&session_, &Session::menusEnabled, this, &MDI_KORB::UpdateViewMenu);

    CommandDelayTimer.setObjectName("CommandDelayTimer");
    CommandDelayTimer.setInterval(1000);
    // Single shot, so one start gives one timeout, which is what the wait in MDIForm_Load counts
    // on.
    CommandDelayTimer.setSingleShot(true);
    CommandDelayTimer.setTimerType(Qt::PreciseTimer);  // the splash stays its whole interval, not 5 % less

    // The design's client area: 10935 x 8235 twips below the menu bar.
    resize(twipsToPixels(10935), twipsToPixels(8235) + menuBar()->sizeHint().height());
    // Brings the widgets to the session's present state; later changes arrive through
    // stateChanged.
    applyState();
}

MDI_KORB::~MDI_KORB() {
    // The children go before the session whose state and models they show.
    session_.state().g_bClosing = true;
    diagnostics_.reset();
    // Left to Qt, the MDI area would go in the base class destructor, after this class's maps and
    // other members are gone. Deleting it here takes the child windows down while those still
    // exist.
    delete mdi_;
    // eventFilter tests this pointer before it asks for the viewport.
    mdi_ = nullptr;
}

// ---- building the menus and the toolbar from the action table ----

void MDI_KORB::buildActions() {
    // Makes one pass over the action table and files what it creates by name, and buttons also by
    // index. A menu's row must come before the rows that name it as parent: an item calls its
    // parent without a null test, and a submenu whose parent is not yet known would land in the
    // menu bar.
    toolbar_ = addToolBar("Toolbar1");
    toolbar_->setObjectName("Toolbar1");
    toolbar_->setMovable(false);
    toolbar_->setIconSize(QSize(16, 16));
    // A resize of the toolbar has to move the progress bar and the attached icon, which its layout
    // does not manage.
    toolbar_->installEventFilter(this);

    std::map<std::string, QMenu*> buttonMenus;
    int buttonIndex = 0;
    for (const ActionEntry& e : actionTable()) {
        QMenu* parent = *e.parent ? menus_[e.parent] : nullptr;
        switch (e.kind) {
        case ActionKind::Menu: {
            QMenu* menu = parent ? parent->addMenu(e.caption) : menuBar()->addMenu(e.caption);
            menu->setObjectName(e.name);
            menu->menuAction()->setObjectName(e.name);
            menus_[e.name] = menu;
            actions_[e.name] = menu->menuAction();
            break;
        }
        case ActionKind::Item: {
            QAction* a = parent->addAction(e.caption);
            a->setObjectName(e.name);
            if (*e.shortcut) a->setShortcut(QKeySequence(e.shortcut));
            // The two named items start unchecked but must be checkable, because applyState later
            // sets their check marks from the session.
            a->setCheckable(e.checked || std::string(e.name) == "mnuExecSetStart" || std::string(e.name) == "mnuExecSetEnd");
            a->setChecked(e.checked);
            if (e.handler) {
                // The handler is copied so that the lambda does not hold on to the loop's table
                // entry.
                const auto handler = e.handler;
                connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
            }
            actions_[e.name] = a;
            break;
        }
        case ActionKind::Separator:
            actions_[e.name] = parent->addSeparator();
            actions_[e.name]->setObjectName(e.name);
            break;
        case ActionKind::ButtonSeparator:
            // Separators use up an index too: with a button, a separator and a button, the two
            // buttons are numbers 1 and 3, and button(2) returns null.
            ++buttonIndex;
            toolbar_->addSeparator();
            break;
        case ActionKind::Button: {
            ++buttonIndex;
            auto* b = new QToolButton(toolbar_);
            b->setObjectName(QString("Toolbar1_") + e.name);
            b->setIcon(imageListIcon(e.image));
            b->setToolTip(e.caption);
            b->setAutoRaise(true);
            // Group buttons are not made exclusive through Qt here; a checkable button is merely
            // able to stay down, and applyState decides which of the run, step, start and end
            // buttons do.
            b->setCheckable(e.style == ButtonStyle::Check || e.style == ButtonStyle::Group);
            if (e.style == ButtonStyle::Dropdown) {
                auto* menu = new QMenu(b);
                b->setMenu(menu);
                b->setPopupMode(QToolButton::MenuButtonPopup);
                buttonMenus[e.name] = menu;
            }
            const std::string key = e.name;
            connect(b, &QToolButton::clicked, this, [this, key] {
                // Qt has already flipped a checkable button when clicked arrives. The session
                // handles the command first, then applyState overwrites the flip with the
                // session's value, so a command that changed nothing leaves the button as it was.
                session_.toolbarButtonClicked(key);
                applyState();  // the button shows the value the session gave it
            });
            toolbar_->addWidget(b);
            buttons_[buttonIndex] = b;
            buttonsByKey_[key] = b;
            break;
        }
        case ActionKind::ButtonMenuItem: {
            // at() throws when no dropdown button of that name came earlier in the table, where
            // operator[] would yield a null menu.
            QAction* a = buttonMenus.at(e.parent)->addAction(e.caption);
            a->setObjectName(e.name);
            const std::string key = e.name;
            connect(a, &QAction::triggered, this,
                    [this, key] { session_.Toolbar1_ButtonMenuClick(key); });
            actions_[e.name] = a;
            break;
        }
        }
    }

    // A child of the toolbar that is not passed to addWidget, so it takes no slot in the row of
    // buttons and must be placed by hand. It stays hidden until the session's progressVisible is
    // set.
    progress_ = new QProgressBar(toolbar_);
    progress_->setObjectName("ProgressBar");
    progress_->setRange(0, 100);
    progress_->setTextVisible(false);
    progress_->hide();
    picAttached_ = new QLabel(toolbar_);
    picAttached_->setObjectName("picAttached");
    picAttached_->setPixmap(QPixmap(":/program/attached.png"));
    picAttached_->setToolTip("Device Attached");
    picAttached_->resize(twipsToPixels(450), twipsToPixels(260));
}

// Runs once from the constructor and again on each toolbar resize. Until loaded_ is set the bar
// gets its design height of 255 twips; afterwards the height that MDIForm_Load derived from the
// toolbar is kept.
void MDI_KORB::placeToolbarChildren() {
    // Both sit inside the toolbar at fixed places, outside its row of buttons.
    progress_->setGeometry(twipsToPixels(8265), twipsToPixels(30), twipsToPixels(1995),
                           progress_->height() > 0 && loaded_ ? progress_->height() : twipsToPixels(255));
    // Keeps the icon 2 pixels from the right edge and centred vertically: in a toolbar 800 pixels
    // wide, an icon 30 wide starts at 768.
    picAttached_->move(toolbar_->width() - picAttached_->width() - 2,
                       (toolbar_->height() - picAttached_->height()) / 2);
    // Raised above the buttons they may overlap; the bar goes last and so lies on top of the icon.
    picAttached_->raise();
    progress_->raise();
}

// Returns null for an unknown name. find() is used because operator[] would add an empty entry.
// Menus, separators and dropdown entries are found here as well as menu items.
QAction* MDI_KORB::action(const std::string& name) const {
    const auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

// Null for an index out of range and for the index of a separator.
QToolButton* MDI_KORB::button(int index) const {
    const auto it = buttons_.find(index);
    return it == buttons_.end() ? nullptr : it->second;
}

QToolButton* MDI_KORB::buttonByKey(const std::string& key) const {
    const auto it = buttonsByKey_.find(key);
    return it == buttonsByKey_.end() ? nullptr : it->second;
}

void MDI_KORB::applyState() {
    const MenuToolbarEnabling& on = session_.enabling();
    // A menu that is off takes everything under it along, shortcuts included.
    std::map<std::string, bool> effective;
    // Walks the table in order, so a parent's result is in the map before its children ask for it.
    // A child listed ahead of its menu would read the map's default, false, and be switched off.
    for (const ActionEntry& e : actionTable()) {
        if (e.kind != ActionKind::Menu && e.kind != ActionKind::Item) continue;
        // neverEnabled wins over everything; an entry without an enabling flag counts as on. For
        // example, an item whose own flag is on under a menu that is off gives true && false, so
        // it is disabled and its shortcut is dead.
        bool own = !e.neverEnabled && (!e.enabling || on[*e.enabling]);
        if (*e.parent) own = own && effective[e.parent];
        effective[e.name] = own;
        actions_[e.name]->setEnabled(own);
    }
    for (const ActionEntry& e : actionTable())
        if (e.kind == ActionKind::Button) buttonsByKey_[e.name]->setEnabled(!e.enabling || on[*e.enabling]);

    const ProgramState& s = session_.state();
    // These names must stay in the action table: for a missing one, operator[] would insert a null
    // pointer and the call would go through it.
    buttonsByKey_["run"]->setChecked(s.toolbar.runPressed);
    buttonsByKey_["step"]->setChecked(s.toolbar.stepPressed);
    buttonsByKey_["setstart"]->setChecked(s.toolbar.setStartPressed);
    buttonsByKey_["setend"]->setChecked(s.toolbar.setEndPressed);
    // setChecked does not emit triggered, so showing the session's value does not run the menu
    // handler again.
    actions_["mnuExecSetStart"]->setChecked(s.mnuExecSetStartChecked);
    actions_["mnuExecSetEnd"]->setChecked(s.mnuExecSetEndChecked);
    applyProgress();
}

void MDI_KORB::applyProgress() {
    const ProgramState& s = session_.state();
    progress_->setVisible(s.progressVisible);
    progress_->setValue(s.progressValue);
}

// A run moves the bar several times a pass: its value is shown at the display's pace. Showing or hiding it
// (a run begins or ends) is shown at once.
void MDI_KORB::progressBarChanged() {
    // The two are equal exactly when the bar is in the wrong state: hidden (true) while it should
    // be visible (true), or shown (false) while it should not be (false). Otherwise just the value
    // may have moved, and that can wait for the next frame.
    if (progress_->isHidden() == session_.state().progressVisible)
        applyProgress();
    else
        progressPacer_->request();
}

// Captions name what a click will do. isVisible is also false while the main window itself is
// hidden, so the captions are right only once that is shown.
void MDI_KORB::UpdateViewMenu() {
    actions_["mnuViewCommands"]->setText(frmCommands_->isVisible() ? "Hide Command Window" : "Show Command Window");
    actions_["mnuViewScript"]->setText(frmScript_->isVisible() ? "Hide Script Window" : "Show Script Window");
    actions_["mnuViewStatus"]->setText(frmStatus_->isVisible() ? "Hide Status Window" : "Show Status Window");
}

// ---- start-up, layout and close ----

double MDI_KORB::scaleWidthTwips() const { return pixelsToTwips(mdi_->viewport()->width()); }
double MDI_KORB::scaleHeightTwips() const { return pixelsToTwips(mdi_->viewport()->height()); }

// Runs in a fixed order: the splash, the main window, the child windows, the session's values,
// then the device. The busy state covers the whole sequence.
void MDI_KORB::MDIForm_Load() {
    session_.ui().setBusy(true);
    {
        // The inner block ends the splash's life, and with it its window, before the main window
        // appears.
        frmSplash1 splash;
        splash.placeFor(frameGeometry().size());
        splash.show();
        // One tick of the command-delay timer, pumping window messages meanwhile.
        QEventLoop wait;
        // Connected before the timer starts; the local event loop returns at the tick, while
        // painting and other events go on.
        const auto tick = connect(&CommandDelayTimer, &QTimer::timeout, &wait, &QEventLoop::quit);
        // start() with an argument also changes the timer's interval, which is why 1000 is set
        // again after the wait.
        CommandDelayTimer.start(options_.splashMs);
        wait.exec();
        disconnect(tick);
        CommandDelayTimer.setInterval(1000);
    }
    // Showing the first child shows the main window, so the children are placed in its real client area.
    show();
    ReopenChildWindows();
    frmStatus_->show();
    // Seven tenths of the toolbar's height, rounded down: 36 pixels give 25. placeToolbarChildren
    // keeps this height once loaded_ is true.
    progress_->resize(progress_->width(), int(0.7 * toolbar_->height()));
    session_.InitializeAtLoad();
    session_.AttachDevice();
    // Set last, so that resizes during start-up do not rearrange the child windows while they are
    // being placed.
    loaded_ = true;
    session_.ui().setBusy(false);
}

void MDI_KORB::ReopenChildWindows() {
    ShowChildWindows();
    session_.EnableMenuToolbar(true);
}

// Hides and empties the status window with g_bClosing set, clears the flag, then places and shows
// the three windows. The flag must be false again before they come back, since it marks a final
// close.
void MDI_KORB::ShowChildWindows() {
    ProgramState& s = session_.state();
    s.g_bClosing = true;
    // Unloading the status window empties the log; the window comes back empty.
    frmStatus_->hide();
    session_.status().ClearStatus();
    s.g_bClosing = false;
    // Read once, so all three placements are worked out from the same client area. The main window
    // must be visible by now for these sizes to be real.
    const double w = scaleWidthTwips(), h = scaleHeightTwips();
    frmCommands_->placeTwips(commandsPlacement(w, h));
    frmCommands_->show();
    frmScript_->placeTwips(scriptPlacement(w, h));
    // The folder tree is set up after the script window has its size and before it is shown.
    session_.script().ConfigFolderTree();
    frmScript_->show();
    frmStatus_->placeTwips(statusPlacement(w, h));
    frmStatus_->show();
}

bool MDI_KORB::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        // The null test covers the time after the destructor has dropped the MDI area.
        if (mdi_ && watched == mdi_->viewport()) MDIForm_Resize();
        if (watched == toolbar_) placeToolbarChildren();
    }
    // The event is passed on rather than consumed, so the viewport and the toolbar still handle
    // their own resize.
    return QMainWindow::eventFilter(watched, event);
}

void MDI_KORB::MDIForm_Resize() {
    if (!loaded_) return;
    // The decision uses the outer width, frame included, whereas ResizeWindows works from the
    // client area inside.
    if (resizesChildren(pixelsToTwips(frameGeometry().width()))) ResizeWindows();
}

void MDI_KORB::ResizeWindows() {
    // The program:: prefix is needed: inside the class the plain name means this method, which
    // hides the free function that computes the sizes. Left edges, the command window's width and
    // the tops of the upper windows are not touched.
    const ResizeSizes r = program::ResizeWindows(scaleWidthTwips(), scaleHeightTwips());
    frmCommands_->setHeightTwips(r.commandsHeight);
    frmScript_->setWidthTwips(r.scriptWidth);
    frmScript_->setHeightTwips(r.scriptHeight);
    frmStatus_->setTopTwips(r.statusTop);
    frmStatus_->setWidthTwips(r.statusWidth);
    frmStatus_->setHeightTwips(r.statusHeight);
}

void MDI_KORB::closeEvent(QCloseEvent* event) {
    // Must come first, because it sets the closing flag that the children's close depends on.
    session_.MDIForm_QueryUnload();
    // g_bClosing is set: the children close for good.
    frmCommands_->close();
    frmScript_->close();
    frmStatus_->close();
    // Accepted without condition, so nothing in this handler can keep the window open.
    event->accept();
    // The program ends at once: no further window event runs.
    QCoreApplication::exit(0);
}

// ---- menu handlers ----

void MDI_KORB::onCtrlKey(char key, bool statusWindow) {
    // A key other than these four is ignored.
    switch (key) {
    case 'N': return statusWindow ? mnuNewStatus_Click() : mnuNewScript_Click();
    case 'O': return statusWindow ? mnuOpenStatus_Click() : mnuOpenScript_Click();
    case 'P': return statusWindow ? mnuPrintStatus_Click() : mnuPrintScript_Click();
    case 'S': return statusWindow ? mnuSaveStatus_Click() : mnuSaveScript_Click();
    default: return;
    }
}

void MDI_KORB::mnuNewScript_Click() { session_.NewDocument(kScriptDocument); }
void MDI_KORB::mnuNewStatus_Click() { session_.NewDocument(kStatusDocument); }
void MDI_KORB::mnuOpenScript_Click() { session_.OpenDocument(kScriptDocument); }
void MDI_KORB::mnuOpenStatus_Click() { session_.OpenDocument(kStatusDocument); }
void MDI_KORB::mnuSaveScript_Click() { session_.SaveDocument(kScriptDocument); }
void MDI_KORB::mnuSaveScriptAs_Click() { session_.SaveDocumentAs(kScriptDocument); }
void MDI_KORB::mnuSaveStatus_Click() { session_.SaveDocument(kStatusDocument); }
void MDI_KORB::mnuSaveStatusAs_Click() { session_.SaveDocumentAs(kStatusDocument); }
// Printing goes through the toolbar's dropdown command, so the menu, Ctrl+P and the button share
// one path.
void MDI_KORB::mnuPrintScript_Click() { session_.Toolbar1_ButtonMenuClick("printScript"); }
void MDI_KORB::mnuPrintStatus_Click() { session_.Toolbar1_ButtonMenuClick("printStatus"); }
// Goes through closeEvent, the same way out as the window's close button.
void MDI_KORB::mnuFileExit_Click() { close(); }

void MDI_KORB::toggle(ChildWindow* window) {
    if (window->isVisible())
        window->hide();
    else
        window->show();
    // Called after the change, since the captions are read from the windows' present visibility.
    UpdateViewMenu();
}

void MDI_KORB::mnuViewCommands_Click() { toggle(frmCommands_); }
void MDI_KORB::mnuViewScript_Click() { toggle(frmScript_); }
void MDI_KORB::mnuViewStatus_Click() { toggle(frmStatus_); }
void MDI_KORB::mnuImage_Click() { frmCommands_->AdjustImage(); }
void MDI_KORB::mnuGetDevice_Click() { session_.mnuGetDevice_Click(); }
void MDI_KORB::mnuConfigureLdFirmware_Click() { session_.mnuConfigureLdFirmware_Click(); }
void MDI_KORB::mnuConfigureVerifyFirmware_Click() { session_.mnuConfigureVerifyFirmware_Click(); }

void MDI_KORB::mnuSetEEAdd_Click() {
    // Any error while the dialog is shown ends the command quietly.
    try {
        // A local modal dialog: exec() blocks here until it is closed, and it is destroyed at the
        // end of the block. It works on the device control and the log directly, not through a
        // session command.
        frmEEPromAdd dialog(session_.control(), session_.status(), this);
        dialog.exec();
    } catch (const std::exception&) {
    }
}

void MDI_KORB::mnuTesting_Click() {
    // The dialog's reboot callback runs the menu's own reboot handler, so both take the same route
    // to the session.
    frmDiagnostics dialog(session_.listings(), [this] { mnuConfigReboot_Click(); }, this);
    dialog.exec();
}
void MDI_KORB::mnuConfigReboot_Click() { session_.mnuConfigReboot_Click(); }
// The run commands just forward; buttons, check marks and enabling follow when the session reports
// a state change.
void MDI_KORB::mnuExecRun_Click() { session_.mnuExecRun_Click(); }
void MDI_KORB::mnuExecStep_Click() { session_.mnuExecStep_Click(); }
void MDI_KORB::mnuExecNextStep_Click() { session_.mnuExecNextStep_Click(); }
void MDI_KORB::mnuExecStop_Click() { session_.mnuExecStop_Click(); }
void MDI_KORB::mnuExecSetStart_Click() { session_.mnuExecSetStart_Click(); }
void MDI_KORB::mnuExecSetEnd_Click() { session_.mnuExecSetEnd_Click(); }
void MDI_KORB::mnuRunConfiguration_Click() {
    frmConfig dialog(session_.runSettings(), this);
    dialog.exec();
}
void MDI_KORB::mnuHelpContents_Click() { session_.setHelp(); }
void MDI_KORB::mnuHelpAbout_Click() {
    ShowAbout(session_.control(), session_.ui(), session_.appFolder(), session_.processStarter(), this);
}

}  // namespace program
