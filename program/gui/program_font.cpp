// The program's face.
#include "gui/program_font.h"

#include <QApplication>

namespace program {

QFont ProgramFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);  // the nearest sans-serif face where it is not installed
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void UseProgramFont() { QApplication::setFont(ProgramFont()); }

}  // namespace program
