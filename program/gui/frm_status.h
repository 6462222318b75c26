// The status window: the status log's list, filling the window. Ctrl+N, O, P and S (Ctrl alone) reach the
// main window's New, Open, Print and Save commands for the status log, also while the list has the focus.
//
// The list shows the log through a model of its own that hears of the log's changes at most once a display
// frame: a run writes several lines a pass, thousands of passes a second, and redrawing the list for each
// would cost more than the board's wire time. Every line stays in the log; only its painting waits.
#pragma once

#include "gui/child_window.h"

class QListView;

namespace program {

class StatusLog;
class ShownStatusLog;

class frmStatus : public ChildWindow {
    Q_OBJECT
public:
    frmStatus(const ProgramState& state, StatusLog& log, QWidget* parent = nullptr);
    ~frmStatus() override;
    QListView* lstStatus() const { return lstStatus_; }

    // The list shows the log as it stands now, its last line in view (a run has ended or stopped).
    void showLastLine();

signals:
    // Ctrl+<key> ('N', 'O', 'P', 'S'): the main window's command for the status log.
    void ctrlKey(char key);

private:
    QListView* lstStatus_;
    ShownStatusLog* shown_;
};

}  // namespace program
