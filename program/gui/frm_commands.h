// The command editor's window: a fixed tool window of ChildWindowWidth on the left. Its upper part is the
// picture list, below it the tab control of board commands; both add rows to the script.
//
// It listens to the session for EnableTab (after a script of two rows or more was opened) and to the
// script for ApplyCurrentTab (the script window's INS); the main window calls AdjustImage (View > Adjust
// Image).
#pragma once

#include <QString>

#include "gui/child_window.h"

namespace program {

class CommandTabs;
class PictureList;
class Session;

class frmCommands : public ChildWindow {
    Q_OBJECT
public:
    explicit frmCommands(Session& session, QWidget* parent = nullptr);

    QWidget* body() const { return body_; }
    CommandTabs& tabs() const { return *tabs_; }
    PictureList& pictures() const { return *pictures_; }

    // The Apply of the current tab, for the script window's INS.
    void ApplyCurrentTab();
    void EnableTab();
    void InsertImage();
    // Shows the threshold dialog modeless.
    void AdjustImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Session& session_;
    QWidget* body_;
    CommandTabs* tabs_;
    PictureList* pictures_;
};

}  // namespace program
