// The command editor's window: a fixed tool window of ChildWindowWidth on the left. This is its frame;
// the editor's tabs, the picture list and the preview go into body().
//
// The main window calls EnableTab (after a script of two rows or more was opened), ApplyCurrentTab (the
// script window's INS) and AdjustImage (View > Adjust Image); the editor fills them in.
#pragma once

#include "gui/child_window.h"

namespace program {

class frmCommands : public ChildWindow {
    Q_OBJECT
public:
    explicit frmCommands(const ProgramState& state, QWidget* parent = nullptr);

    QWidget* body() const { return body_; }

    void EnableTab();
    void ApplyCurrentTab();
    void AdjustImage();

private:
    QWidget* body_;
};

}  // namespace program
