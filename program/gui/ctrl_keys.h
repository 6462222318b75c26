// The Ctrl+N, O, P and S keys of the script and status windows, seen before the focused control sees them.
#pragma once

#include <functional>

class QWidget;

namespace program {

void installCtrlKeys(QWidget* window, std::function<void(char key)> handler);

}  // namespace program
