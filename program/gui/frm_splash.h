// The splash window: the splash artwork unscaled at the top left of a white client area with a blue
// outline, a single-line border and no title bar; shown for one tick of the command-delay timer at start.
#pragma once

#include <QWidget>

namespace program {

class frmSplash1 : public QWidget {
    Q_OBJECT
public:
    frmSplash1();
    // Form_Load: Top and Left an eighth of the main window's outer height and width (pixels).
    void placeFor(const QSize& mainWindowOuter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

}  // namespace program
