// The main window's menus and toolbar, in the order they are shown.
#include "gui/action_table.h"

#include "gui/mdi_korb.h"

namespace program {

namespace {

using K = ActionKind;
using E = EnableItem;
using S = ButtonStyle;
using W = MDI_KORB;

// A row names its parent by key, and the parent stands earlier: mnuNewScript hangs under mnuNew,
// which hangs under mnuFile, so one pass from the top meets parents before children. An empty
// parent marks a top-level menu or a button of the bar itself. Toolbar rows carry no handler,
// since the session dispatches them by key; a key renamed here must be renamed there. The number
// before the style picks the picture, not the position: setstart is button 12 but uses picture 11.
// Keep shortcuts unique, because Qt triggers neither of two active actions that share one.
const ActionEntry kActions[] = {
    {K::Menu, "mnuFile", "", "&File", "", E::mnuFile},
    {K::Menu, "mnuNew", "mnuFile", "&New"},
    {K::Item, "mnuNewScript", "mnuNew", "Script", "", {}, &W::mnuNewScript_Click},
    {K::Item, "mnuNewStatus", "mnuNew", "Status", "", {}, &W::mnuNewStatus_Click},
    {K::Menu, "mnuOpen", "mnuFile", "&Open"},
    {K::Item, "mnuOpenScript", "mnuOpen", "Script", "", {}, &W::mnuOpenScript_Click},
    {K::Item, "mnuOpenStatus", "mnuOpen", "Status", "", {}, &W::mnuOpenStatus_Click},
    {K::Menu, "mnuSave", "mnuFile", "Save"},
    {K::Item, "mnuSaveScript", "mnuSave", "Save Script", "", {}, &W::mnuSaveScript_Click},
    {K::Item, "mnuSaveScriptAs", "mnuSave", "Save Script As...", "", {}, &W::mnuSaveScriptAs_Click},
    {K::Item, "mnuSaveStatus", "mnuSave", "Save Status", "", {}, &W::mnuSaveStatus_Click},
    {K::Item, "mnuSaveStatusAs", "mnuSave", "Save Status As...", "", {}, &W::mnuSaveStatusAs_Click},
    {K::Menu, "mnuPrint", "mnuFile", "&Print"},
    {K::Item, "mnuPrintScript", "mnuPrint", "Script", "", {}, &W::mnuPrintScript_Click},
    {K::Item, "mnuPrintStatus", "mnuPrint", "Status", "", {}, &W::mnuPrintStatus_Click},
    {K::Item, "mnuFileExit", "mnuFile", "Exit", "Ctrl+X", {}, &W::mnuFileExit_Click},

    {K::Menu, "mnuView", "", "&View", "", E::mnuView},
    {K::Item, "mnuViewCommands", "mnuView", "Commands Window", "F2", {}, &W::mnuViewCommands_Click},
    {K::Item, "mnuViewScript", "mnuView", "Script Window", "Ctrl+F2", {}, &W::mnuViewScript_Click},
    {K::Item, "mnuViewStatus", "mnuView", "Status Window", "Shift+F2", {}, &W::mnuViewStatus_Click},
    {K::Item, "mnuImage", "mnuView", "Adjust Image", "", {}, &W::mnuImage_Click},

    {K::Menu, "mnuConfigure", "", "&LQV", "", E::mnuConfigure},
    {K::Item, "mnuGetDevice", "mnuConfigure", "Attach Device", "Ctrl+A", {}, &W::mnuGetDevice_Click},
    {K::Separator, "mnuSeperator1", "mnuConfigure", ""},
    {K::Item, "mnuConfigureLdFirmware", "mnuConfigure", "Load Firmware", "Ctrl+F", {}, &W::mnuConfigureLdFirmware_Click},
    {K::Item, "mnuConfigureVerifyFirmware", "mnuConfigure", "Verify Firmware", "Ctrl+V", {},
     &W::mnuConfigureVerifyFirmware_Click},
    {K::Item, "mnuSetEEAdd", "mnuConfigure", "Set EEProm Address", "", {}, &W::mnuSetEEAdd_Click},
    {K::Separator, "mnuSeperator2", "mnuConfigure", ""},
    {K::Item, "mnuTesting", "mnuConfigure", "Diagnostics", "Ctrl+G", {}, &W::mnuTesting_Click},
    // Items of the design that never act and that no code makes available.
    {K::Separator, "mnuSeperator4", "mnuConfigure", ""},
    {K::Item, "mnuInitRegisters", "mnuConfigure", "Initialize Registers", "Ctrl+I", {}, nullptr, 0, S::Plain, true},
    {K::Menu, "mnuMode", "mnuConfigure", "Mode", "", {}, nullptr, 0, S::Plain, true},
    {K::Item, "mnuModeUSB", "mnuMode", "USB", "F7", {}, nullptr, 0, S::Plain, true},
    {K::Item, "mnuModeParallel", "mnuMode", "Parallel", "Ctrl+F7", {}, nullptr, 0, S::Plain, true, true},
    {K::Menu, "mnuMemory", "mnuConfigure", "Memory", "", {}, nullptr, 0, S::Plain, true},
    {K::Item, "mnuMemoryDump", "mnuMemory", "Dump", "Ctrl+D", {}, nullptr, 0, S::Plain, true},
    {K::Item, "mnuMemoryCompare", "mnuMemory", "Compare to Image", "Ctrl+M", {}, nullptr, 0, S::Plain, true},
    {K::Item, "mnuConfigReboot", "mnuConfigure", "Reboot", "Ctrl+R", {}, &W::mnuConfigReboot_Click, 0, S::Plain, true},
    {K::Item, "mnuLoadFirmwareI2C", "mnuConfigure", "Load Firmware on I2C", "", {}, nullptr, 0, S::Plain, true},

    {K::Menu, "mnuRun", "", "&Execution"},
    {K::Item, "mnuExecRun", "mnuRun", "Run", "F5", E::mnuExecRun, &W::mnuExecRun_Click},
    {K::Item, "mnuExecStep", "mnuRun", "Step", "F6", E::mnuExecStep, &W::mnuExecStep_Click},
    {K::Item, "mnuExecNextStep", "mnuRun", "Next Step", "F8", E::mnuExecNextStep, &W::mnuExecNextStep_Click},
    {K::Item, "mnuExecStop", "mnuRun", "Stop", "", E::mnuExecStop, &W::mnuExecStop_Click},
    {K::Item, "mnuExecSetStart", "mnuRun", "Set Start", "F3", E::mnuExecSetStart, &W::mnuExecSetStart_Click},
    {K::Item, "mnuExecSetEnd", "mnuRun", "Set End", "F4", E::mnuExecSetEnd, &W::mnuExecSetEnd_Click},
    {K::Separator, "mnuSeperator3", "mnuRun", ""},
    {K::Item, "mnuRunConfiguration", "mnuRun", "Configuration", "F11", E::mnuRunConfiguration,
     &W::mnuRunConfiguration_Click},

    {K::Menu, "mnuHelp", "", "&Help", "", E::mnuHelp},
    {K::Item, "mnuHelpContents", "mnuHelp", "Contents", "F1", {}, &W::mnuHelpContents_Click},
    {K::Item, "mnuHelpAbout", "mnuHelp", "About Veltrix 4700", "", {}, &W::mnuHelpAbout_Click},

    // Toolbar1, buttons 1 to 16.
    {K::ButtonSeparator, "", "", ""},
    {K::Button, "new", "", "New", "", E::buttonNew, nullptr, 1, S::Dropdown},
    {K::ButtonMenuItem, "newScript", "new", "Script"},
    {K::ButtonMenuItem, "newStatus", "new", "Status"},
    {K::Button, "open", "", "Open", "", E::buttonOpen, nullptr, 2, S::Dropdown},
    {K::ButtonMenuItem, "openScript", "open", "Script"},
    {K::ButtonMenuItem, "openStatus", "open", "Status"},
    {K::Button, "save", "", "Save", "", E::buttonSave, nullptr, 3, S::Dropdown},
    {K::ButtonMenuItem, "saveScript", "save", "Script"},
    {K::ButtonMenuItem, "saveStatus", "save", "Status"},
    {K::Button, "saveAs", "", "Save As", "", E::buttonSaveAs, nullptr, 4, S::Dropdown},
    {K::ButtonMenuItem, "saveScriptAs", "saveAs", "Script"},
    {K::ButtonMenuItem, "saveStatusAs", "saveAs", "Status"},
    {K::Button, "print", "", "Print", "", E::buttonPrint, nullptr, 5, S::Dropdown},
    {K::ButtonMenuItem, "printScript", "print", "Script"},
    {K::ButtonMenuItem, "printStatus", "print", "Status"},
    {K::ButtonSeparator, "", "", ""},
    {K::Button, "run", "", "Run", "", E::buttonRun, nullptr, 8, S::Group},
    {K::Button, "step", "", "Step", "", E::buttonStep, nullptr, 9, S::Group},
    {K::Button, "stop", "", "Stop", "", E::buttonStop, nullptr, 10, S::Plain},
    {K::ButtonSeparator, "", "", ""},
    {K::Button, "setstart", "", "Set Start", "", E::buttonSetStart, nullptr, 11, S::Check},
    {K::Button, "setend", "", "Set End", "", E::buttonSetEnd, nullptr, 12, S::Check},
    {K::ButtonSeparator, "", "", ""},
    {K::Button, "help", "", "Help", "", E::buttonHelp, nullptr, 13, S::Plain},
    {K::ButtonSeparator, "", "", ""},
};

}  // namespace

// Hands out a view of the static array, not a copy, so callers may keep it for as long as the
// program runs. Its length is taken from the array, so adding a row needs no count changed here.
// Menus and toolbar come as one sequence, the menus first, and the kind tells a reader which of
// the two a row belongs to. A key is not enough to identify a row: the five toolbar separators
// share the empty key, while the keys of the other rows are distinct, those of the menu separators
// included.
std::span<const ActionEntry> actionTable() { return kActions; }

// Builds the path of a picture in the Qt resources compiled into the program. The number is
// written in decimal and padded with zeros to at least two digits, so 1 gives 01.png and 13 gives
// 13.png; picture files must be named that way to be found. No number is treated specially: 0,
// which several menu rows hold in the image place, would ask for 00.png. QIcon loads the file on
// demand, so a missing picture raises no error here and shows only as a button without its image.
QIcon imageListIcon(int image) { return QIcon(QString(":/program/imagelist/%1.png").arg(image, 2, 10, QChar('0'))); }

}  // namespace program
