// PrintScript and PrintStatus: the question, the hourglass and the printout on the installed printers.
// A printout that cannot be printed (no printer, a printer error) is not sent at all, and the user is told
// why once the pointer is back to normal.
#pragma once

#include <cstdint>

namespace ui {
class Printers;
}

namespace program {

class ProgramUi;
class ScriptGrid;
class StatusLog;

// `m_iPageNumber` is the window's page counter (frmScript's or frmStatus's). The script's printout leaves
// the grid's last row as its current row.
void PrintScript(ProgramUi& ui, ScriptGrid& grid, ui::Printers& printers, int16_t& m_iPageNumber);
void PrintStatus(ProgramUi& ui, const StatusLog& log, ui::Printers& printers, int16_t& m_iPageNumber);

}  // namespace program
