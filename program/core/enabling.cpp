// The enabling table of the menus and the toolbar.
#include "core/enabling.h"

namespace program {

MenuToolbarEnabling EnableMenuToolbar(bool enable, bool deviceAttached, bool stepThruScript) {
    using E = EnableItem;
    MenuToolbarEnabling e;
    for (E item : {E::mnuFile, E::mnuView, E::mnuConfigure, E::mnuHelp, E::mnuRunConfiguration, E::mnuExecSetStart,
                   E::mnuExecSetEnd, E::buttonNew, E::buttonOpen, E::buttonSave, E::buttonSaveAs, E::buttonPrint,
                   E::buttonSetStart, E::buttonSetEnd, E::buttonHelp})
        e[item] = enable;
    if (!deviceAttached) {
        for (E item : {E::mnuExecRun, E::mnuExecStop, E::mnuExecStep, E::mnuExecNextStep, E::buttonRun, E::buttonStop,
                       E::buttonStep})
            e[item] = false;
        return e;
    }
    e[E::mnuExecRun] = enable;
    e[E::mnuExecStop] = !enable;
    e[E::buttonRun] = enable;
    e[E::buttonStop] = !enable;
    if (stepThruScript) {
        e[E::buttonStep] = true;
        e[E::mnuExecStep] = false;
        e[E::mnuExecNextStep] = true;
    } else {
        e[E::buttonStep] = enable;
        e[E::mnuExecStep] = enable;
        e[E::mnuExecNextStep] = false;
    }
    return e;
}

}  // namespace program
