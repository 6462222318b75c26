// The two print commands.
#include "core/printing.h"

#include <string>

#include "core/printout.h"
#include "core/program_ui.h"
#include "core/script_grid.h"
#include "core/status_log.h"

namespace program {

namespace {

// `layout` runs only after a Yes and returns the error text, empty on success.
template <typename Layout>
void printWithQuestion(ProgramUi& ui, const char* question, Layout&& layout) {
    if (ui.messageBox(question, "Print", ui::MB_YESNO) != ui::IDYES) return;
    std::string error;
    {
        // The inner block ends the busy state before the error box opens.
        BusyScope busy(ui);
        error = layout();
    }
    if (!error.empty()) ui.messageBox(error, "Print", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

}  // namespace

void PrintScript(ProgramUi& ui, ScriptGrid& grid, ui::Printers& printers, int16_t& m_iPageNumber) {
    printWithQuestion(ui, "Print Script?", [&] {
        return PrintScriptDocument(
            printers, grid.Rows(),
            [&](int row) {
                // CellFontBold takes no row, so the row has to be made current before it is asked.
                grid.setRow(row);
                return ScriptPrintRow{grid.TextMatrix(row).toStdString(), grid.CellFontBold()};
            },
            m_iPageNumber);
    });
}

void PrintStatus(ProgramUi& ui, const StatusLog& log, ui::Printers& printers, int16_t& m_iPageNumber) {
    // The log's lines are fetched inside the lambda, so only after the user has agreed and with
    // the hourglass showing.
    printWithQuestion(ui, "Print Status?", [&] { return PrintStatusDocument(printers, log.linesUtf8(), m_iPageNumber); });
}

}  // namespace program
