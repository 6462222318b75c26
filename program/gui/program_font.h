// The face the windows are laid out for. Their lengths are in twips for the platform's 8-point sans-serif
// face at 96 dots per inch; Liberation Sans has Arial's metrics, which match it closely, and sizes are
// given in pixels, as the twips are, so that a display's own scaling leaves text and boxes in step.
#pragma once

#include <QFont>

namespace program {

constexpr int kProgramFontPixels = 11;  // 8 points at 96 dots per inch

QFont ProgramFont(int pixels = kProgramFontPixels, bool bold = false);

// Makes ProgramFont() the application's font; call once, before the first window is made.
void UseProgramFont();

}  // namespace program
