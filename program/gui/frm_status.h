// The status window: the status log's list, filling the window. Ctrl+N, O, P and S (Ctrl alone) reach the
// main window's New, Open, Print and Save commands for the status log, also while the list has the focus.
#pragma once

#include "gui/child_window.h"

class QListView;

namespace program {

class StatusLog;

class frmStatus : public ChildWindow {
    Q_OBJECT
public:
    frmStatus(const ProgramState& state, StatusLog& log, QWidget* parent = nullptr);
    QListView* lstStatus() const { return lstStatus_; }

signals:
    // Ctrl+<key> ('N', 'O', 'P', 'S'): the main window's command for the status log.
    void ctrlKey(char key);

private:
    QListView* lstStatus_;
};

}  // namespace program
