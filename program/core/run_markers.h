// The run range markers: a "start" and an "end" key (with their icons) on command rows of the script
// grid, set and removed with the check-style Set Start and Set End buttons, read at every start.
#pragma once

#include <QString>

#include "core/engine_host.h"
#include "core/program_state.h"
#include "core/script_grid.h"

namespace program {

inline constexpr int StartMarkerImage = 14;  // images of the main window's image list, 1-based
inline constexpr int EndMarkerImage = 15;

class RunMarkers {
public:
    RunMarkers(ScriptGrid& grid, ProgramState& state, ExecHost& host) : grid_(grid), state_(state), host_(host) {}

    // After the Set Start / Set End button changed state: set the marker on the selected row, or remove it.
    void setstart() { toggle(true); }
    void setend() { toggle(false); }
    void ClearMarker(const QString& key);
    // Sets m_iStartRow and m_iEndRow from the markers, or to the whole grid.
    void Set_StartEnd();

private:
    void toggle(bool start);

    ScriptGrid& grid_;
    ProgramState& state_;
    ExecHost& host_;
};

}  // namespace program
