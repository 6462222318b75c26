// The child windows' layout in twips (15 twips a pixel here): where each child places itself when it
// loads, and what ResizeWindows changes when the main window is resized (only from MinResizeWidth on).
#pragma once

#include <QRect>
#include <cmath>

#include "core/program_state.h"

namespace program {

inline constexpr int kTwipsPerPixel = 15;

// Twips to whole pixels, halves to even (as the platform rounds a length it stores).
inline int twipsToPixels(double twips) { return static_cast<int>(std::nearbyint(twips / kTwipsPerPixel)); }
inline double pixelsToTwips(int pixels) { return double(pixels) * kTwipsPerPixel; }
// A control's place given in twips, in pixels.
inline QRect twipsRect(double left, double top, double width, double height) {
    return {twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height)};
}

struct TwipsRect {
    double left = 0, top = 0, width = 0, height = 0;
};

// Placement at load from the main window's client area (ScaleWidth x ScaleHeight).
inline TwipsRect commandsPlacement(double /*scaleWidth*/, double scaleHeight) { return {0, 0, ChildWindowWidth, scaleHeight}; }
inline TwipsRect scriptPlacement(double scaleWidth, double scaleHeight) {
    return {ChildWindowWidth, 0, scaleWidth - ChildWindowWidth, ScriptHeightShare * scaleHeight};
}
inline TwipsRect statusPlacement(double scaleWidth, double scaleHeight) {
    const double top = scaleHeight * ScriptHeightShare;
    return {ChildWindowWidth, top, scaleWidth - ChildWindowWidth, scaleHeight - top};
}

// MDIForm_Resize re-lays the children out only from this outer width on.
inline bool resizesChildren(double outerWidthTwips) { return outerWidthTwips >= MinResizeWidth; }

// What ResizeWindows sets; left edges, the command editor's width and the script's top stay.
struct ResizeSizes {
    double commandsHeight, scriptWidth, scriptHeight, statusTop, statusWidth, statusHeight;
};
inline ResizeSizes ResizeWindows(double scaleWidth, double scaleHeight) {
    const double h = std::nearbyint(scaleHeight);
    const double statusTop = ScriptHeightShare * scaleHeight;
    return {h, scaleWidth - ChildWindowWidth, ScriptHeightShare * scaleHeight, statusTop,
            scaleWidth - ChildWindowWidth, h - statusTop};
}

}  // namespace program
