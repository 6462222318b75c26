// Which menu items and toolbar buttons are usable, as a pure function of the program's state: the idle
// state (enable true) or the running state (false), with or without a board, stepping or not. The
// windows apply the result through their action table; nothing else enables or disables these items.
#pragma once

#include <array>
#include <cstddef>

namespace program {

// The items whose enabling depends on state. Menus take the items under them along.
enum class EnableItem : size_t {
    mnuFile, mnuView, mnuConfigure, mnuHelp,
    mnuRunConfiguration, mnuExecSetStart, mnuExecSetEnd,
    mnuExecRun, mnuExecStop, mnuExecStep, mnuExecNextStep,
    buttonNew, buttonOpen, buttonSave, buttonSaveAs, buttonPrint,  // buttons 2 to 6
    buttonRun, buttonStep, buttonStop,                             // buttons 8, 9, 10
    buttonSetStart, buttonSetEnd, buttonHelp,                      // buttons 12, 13, 15
    Count
};

struct MenuToolbarEnabling {
    std::array<bool, static_cast<size_t>(EnableItem::Count)> on{};
    bool operator[](EnableItem item) const { return on[static_cast<size_t>(item)]; }
    bool& operator[](EnableItem item) { return on[static_cast<size_t>(item)]; }
    friend bool operator==(const MenuToolbarEnabling&, const MenuToolbarEnabling&) = default;
};

// EnableMenuToolbar's table. `enable` true is the idle state, false the running state.
MenuToolbarEnabling EnableMenuToolbar(bool enable, bool deviceAttached, bool stepThruScript);

}  // namespace program
