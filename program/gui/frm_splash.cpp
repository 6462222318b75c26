// The splash window.
#include "gui/frm_splash.h"

#include <QPainter>

#include "core/layout.h"

namespace program {

frmSplash1::frmSplash1() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), picture_(":/program/splash.png") {
    setObjectName("frmSplash1");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(twipsToPixels(8895), twipsToPixels(6135));
}

void frmSplash1::placeFor(const QSize& mainWindowOuter) {
    move(mainWindowOuter.width() / 8, mainWindowOuter.height() / 8);
}

void frmSplash1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawPixmap(0, 0, picture_);
    // Shape1: the blue outline over the whole client area; the window's own single-line border under it.
    p.setPen(QColor(0, 0, 255));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace program
