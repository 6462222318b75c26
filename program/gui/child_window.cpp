// Child windows of the main window.
#include "gui/child_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPixmap>

namespace program {

ChildWindow::ChildWindow(const ProgramState& state, const QString& caption, bool fixedSize, QWidget* parent)
    : QMdiSubWindow(parent), state_(state), fixedSize_(fixedSize) {
    // The window object lives as long as the main window; closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(Qt::SubWindow | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    // Tool windows carry no icon in their title bar.
    QPixmap none(16, 16);
    none.fill(Qt::transparent);
    setWindowIcon(QIcon(none));
}

void ChildWindow::setSizePixels(int width, int height) {
    if (fixedSize_) {
        // The user cannot resize it; the program still can.
        setFixedSize(width, height);
    } else {
        resize(width, height);
    }
}

void ChildWindow::placeTwips(const TwipsRect& r) {
    move(twipsToPixels(r.left), twipsToPixels(r.top));
    setSizePixels(twipsToPixels(r.width), twipsToPixels(r.height));
}

void ChildWindow::setHeightTwips(double height) { setSizePixels(width(), twipsToPixels(height)); }
void ChildWindow::setWidthTwips(double width) { setSizePixels(twipsToPixels(width), height()); }
void ChildWindow::setTopTwips(double top) { move(x(), twipsToPixels(top)); }

void ChildWindow::closeEvent(QCloseEvent* event) {
    if (!state_.g_bClosing) {
        event->ignore();
        hide();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

}  // namespace program
