// The script window: the editing buttons (INS, up, down, First, Last, Del), the frame and the view of the
// script grid. The window forwards to the script's logic (ScriptDocument) and shows its caption. Ctrl+N,
// O, P and S reach the main window's New, Open, Print and Save commands for the script.
#pragma once

#include <QPushButton>

#include <array>

#include "gui/child_window.h"

class QFrame;
class QTableView;

namespace program {

class ScriptDocument;

class frmScript : public ChildWindow {
    Q_OBJECT
public:
    frmScript(const ProgramState& state, ScriptDocument& script, QWidget* parent = nullptr);

    QTableView* VSFlexGrid1() const { return grid_; }
    QFrame* shpScriptFrame() const { return frame_; }
    // cmdGridControls(index), index as the buttons are numbered (0 up ... 5 INS).
    QPushButton* cmdGridControls(int index) const { return buttons_.at(size_t(index)); }

signals:
    // Ctrl+<key> ('N', 'O', 'P', 'S'): the main window's command for the script.
    void ctrlKey(char key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Resize();
    void syncSelection(int row);
    ScriptDocument& script_;
    QWidget* body_;
    QFrame* frame_;
    QTableView* grid_;
    std::array<QPushButton*, 6> buttons_{};
};

}  // namespace program
