// The command editor's window.
#include "gui/frm_commands.h"

#include <QResizeEvent>

#include "core/layout.h"
#include "core/session.h"
#include "gui/command_tabs.h"
#include "gui/frm_small_dialogs.h"
#include "gui/picture_list.h"

namespace program {

// Wires the picture list and the command tabs to the session through hooks, so neither widget
// needs to know the session itself. Rows from both go through one shared function into the script.
// Signals from the session and the script come back to this window, which passes them on to the
// tabs. The hooks hold this window and its session by reference, so the session must outlive the
// window.
frmCommands::frmCommands(Session& session, QWidget* parent)
    : ChildWindow(session.state(), "Commands", true, parent), session_(session) {
    setObjectName("frmCommands");
    body_ = new QWidget(this);
    setWidget(body_);

    const auto addScriptRow = [this](const QString& text, int16_t kind) { session_.script().AddScriptRow(text, kind); };
    PictureList::Hooks pictureHooks;
    pictureHooks.addScriptRow = addScriptRow;
    pictureHooks.enableTab = [this] { EnableTab(); };
    pictureHooks.convertImage = [this](const QString& source, const QString& dest, int16_t mirror, std::string& refusal) {
        DeviceControl& control = session_.control();
        // The refusal text is written only when the conversion gives no result; otherwise the
        // caller's string stays as it was.
        const auto written = control.ConvertImage(source.toStdString(), dest.toStdString(), mirror);
        if (!written) refusal = control.lastRefusal();
        return written;
    };
    // Read on each call, so a threshold applied in the adjust dialog counts the next time the list
    // asks.
    pictureHooks.cutoff = [this] { return session_.state().g_iCutoff; };
    pictures_ = new PictureList(std::move(pictureHooks), session.ui(), QString::fromStdString(session.appFolder()), body_);
    pictures_->move(0, 0);

    CommandTabs::Hooks tabHooks;
    tabHooks.addScriptRow = addScriptRow;
    // The executors' parser in its check-only mode (command type 0).
    tabHooks.checkBlockList = [this](const QString& list) {
        return session_.engine().executors().PreformMultiBlockCmd(list, 0);
    };
    tabHooks.refuse = [this](const QString& message) {
        session_.ui().messageBox(message.toStdString(), "", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    };
    tabs_ = new CommandTabs(std::move(tabHooks), body_);
    tabs_->setGeometry(0, 0, twipsToPixels(ChildWindowWidth), twipsToPixels(3240 + 3800 + 120));
    // Both children start at the top left corner and the tabs were created later, so they would
    // cover the picture list without this.
    pictures_->raise();
    connect(&session_, &Session::enableCommandTabs, this, &frmCommands::EnableTab);
    connect(&session_.script(), &ScriptDocument::applyCurrentTab, this, &frmCommands::ApplyCurrentTab);
}

void frmCommands::resizeEvent(QResizeEvent* event) {
    ChildWindow::resizeEvent(event);
    tabs_->setInnerWidthTwips(pixelsToTwips(body_->width()));
}

void frmCommands::ApplyCurrentTab() { tabs_->ApplyCurrentTab(); }
void frmCommands::EnableTab() { tabs_->EnableTab(); }
void frmCommands::InsertImage() { pictures_->InsertImage(); }
// The threshold goes by reference: Apply in the dialog writes straight into the session's state.
void frmCommands::AdjustImage() { ShowAdjustImage(session_.ui(), session_.state().g_iCutoff, window()); }

}  // namespace program
