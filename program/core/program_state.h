// The program's state: the variables that the main window and the program's modules share. One instance
// lives in the Session; every part of the program reads and changes it there and then tells the session
// (Session::stateChanged) so that the windows show the change. Names are the program's own.
#pragma once

#include <cstdint>
#include <string>

#include "core/cutoff.h"

namespace program {

// Layout of the child windows, in twips.
inline constexpr int ChildWindowWidth = 4900;
inline constexpr double ScriptHeightShare = 0.7;
inline constexpr int MinResizeWidth = 10575;

// The document argument of New, Open, Save and Save As: 1 is the status log, anything else the script.
using DocumentKind = int16_t;
inline constexpr DocumentKind kScriptDocument = 0;
inline constexpr DocumentKind kStatusDocument = 1;

// Values of the session's four toolbar buttons that hold a state (the run/step group and the two markers).
struct ToolbarValues {
    bool runPressed = false;       // button 8, key "run"
    bool stepPressed = false;      // button 9, key "step"
    bool setStartPressed = false;  // button 12, key "setstart"
    bool setEndPressed = false;    // button 13, key "setend"
};

// A row of the script grid, or a count of its rows.
using ScriptRow = int32_t;

struct ProgramState {
    // Main window.
    bool m_bDeviceAttached = false;
    bool m_bSaveAs = false;
    bool m_bStatusIsNew = true;
    std::string m_sCurrentFileName;  // the status log's file
    // Rows and counts of rows are 32-bit: with 16 bits a long script ran only in part, as if it were whole.
    ScriptRow m_iStartRow = -1;
    ScriptRow m_iEndRow = 0;

    // Execution state that the menus read (the engine sets it).
    bool m_bStepThruScript = false;
    bool m_bPassFinished = false;
    bool m_bStop = false;

    // Module-level.
    bool g_bClosing = false;
    ScriptRow g_iSelectedRow = -1;
    // The preview's grey threshold: start-up sets the default, the threshold dialog changes it, and the
    // preview of the next inserted picture reads it; thumbnails already drawn keep theirs.
    int16_t g_iCutoff = kDefaultCutoff;
    ScriptRow g_iCommandCount = 0;
    bool g_bInsertMode = false;
    ScriptRow g_iInsertRow = 0;
    int16_t g_iMarkerCount = 0;

    // The common dialog's option to report Cancel as an error (switched on at start-up).
    bool cdlCancelError = false;

    // Check marks of the Execution menu and the state buttons of the toolbar.
    bool mnuExecSetStartChecked = false;
    bool mnuExecSetEndChecked = false;
    ToolbarValues toolbar;

    // The main window's progress bar (inside the toolbar).
    bool progressVisible = false;
    int progressValue = 0;
};

}  // namespace program
