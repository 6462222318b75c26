// The windows that other parts of the program open from the main window's menus. Each hook is empty until
// the part that owns the window fills it in (gui/extensions.cpp); an empty hook does nothing.
#pragma once

#include <functional>

namespace program {

struct MainWindowHooks {
    std::function<void()> ShowConfig;       // Execution > Configuration: frmConfig, modal
    std::function<void()> ShowEEPromAdd;    // LQV > Set EEProm Address: frmEEPromAdd, modal
    std::function<void()> ShowDiagnostics;  // LQV > Diagnostics: frmDiagnostics, modal
    std::function<void()> ShowAbout;        // Help > About: frmAbout, modeless
};

}  // namespace program
