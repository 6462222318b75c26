// The command editor's window.
#include "gui/frm_commands.h"

#include <QResizeEvent>

#include "core/cutoff.h"
#include "core/layout.h"
#include "core/session.h"
#include "gui/command_tabs.h"
#include "gui/picture_list.h"

namespace program {

frmCommands::frmCommands(Session& session, QWidget* parent)
    : ChildWindow(session.state(), "Commands", true, parent), session_(session) {
    setObjectName("frmCommands");
    body_ = new QWidget(this);
    setWidget(body_);

    const auto addScriptRow = [this](const QString& text, int16_t kind) { session_.script().AddScriptRow(text, kind); };
    PictureList::Hooks pictureHooks;
    pictureHooks.addScriptRow = addScriptRow;
    pictureHooks.enableTab = [this] { EnableTab(); };
    pictureHooks.convertImage = [this](const QString& source, const QString& dest, int16_t mirror) {
        return session_.control().ConvertImage(source.toStdString(), dest.toStdString(), mirror);
    };
    pictureHooks.cutoff = [] { return g_iCutoff; };
    pictures_ = new PictureList(std::move(pictureHooks), session.ui(), QString::fromStdString(session.appFolder()), body_);
    pictures_->move(0, 0);

    CommandTabs::Hooks tabHooks;
    tabHooks.addScriptRow = addScriptRow;
    tabHooks.checkBlockList = [this](const QString& list) -> int16_t {
        if (checkBlockList) return checkBlockList(list);
        // Without the parser no list can be told valid: refused, and the list stays in its box.
        session_.ui().messageBox("Block lists cannot be checked: the block-list parser is not installed.", "",
                                 ui::MB_OK | ui::MB_ICONSTOP);
        return 5;
    };
    tabHooks.refuse = [this](const QString& message) {
        session_.ui().messageBox(message.toStdString(), "", ui::MB_OK | ui::MB_ICONEXCLAMATION);
    };
    tabs_ = new CommandTabs(std::move(tabHooks), body_);
    tabs_->setGeometry(0, 0, twipsToPixels(ChildWindowWidth), twipsToPixels(3240 + 3800 + 120));
    pictures_->raise();
}

void frmCommands::resizeEvent(QResizeEvent* event) {
    ChildWindow::resizeEvent(event);
    tabs_->setInnerWidthTwips(pixelsToTwips(body_->width()));
}

void frmCommands::ApplyCurrentTab() { tabs_->ApplyCurrentTab(); }
void frmCommands::EnableTab() { tabs_->EnableTab(); }
void frmCommands::InsertImage() { pictures_->InsertImage(); }
void frmCommands::AdjustImage() {
    if (showAdjustImage) showAdjustImage();
}

}  // namespace program
