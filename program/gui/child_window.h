// A child window of the main window: a tool-style MDI child without minimise and maximise buttons that
// hides instead of closing while the program is not closing (ProgramState::g_bClosing), so it keeps its
// content and the View menu shows it again. Lengths are given in twips.
#pragma once

#include <QMdiSubWindow>

#include "core/layout.h"
#include "core/program_state.h"

namespace program {

class ChildWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    ChildWindow(const ProgramState& state, const QString& caption, bool fixedSize, QWidget* parent = nullptr);

    void placeTwips(const TwipsRect& r);
    void setHeightTwips(double height);
    void setWidthTwips(double width);
    void setTopTwips(double top);
    double topTwips() const { return pixelsToTwips(geometry().top()); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setSizePixels(int width, int height);
    const ProgramState& state_;
    bool fixedSize_;
};

}  // namespace program
