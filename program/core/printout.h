// The script and status printouts, laid out line by line in inches on the printer object.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/printer.h"

namespace program {

struct ScriptPrintRow {
    std::string text;
    bool bold = false;  // a command row; argument rows are not bold
};

// The script's rows by index; the script window makes the row its current row as it is read.
using ScriptRowReader = std::function<ScriptPrintRow(int row)>;

void PrintScriptHeader(ui::PrinterObject& printer);
void PrintScriptBody(ui::PrinterObject& printer, int rowCount, const ScriptRowReader& rowAt, int16_t& pageNumber);
void PrintStatusHeader(ui::PrinterObject& printer);
void PrintStatusBody(ui::PrinterObject& printer, const std::vector<std::string>& lines, int16_t& pageNumber);

// A whole printout on the printers given: the page counter starts at 0, the document is sent at the end.
// Returns "" when it was sent, otherwise why not (nothing was sent then).
std::string PrintScriptDocument(ui::Printers& printers, int rowCount, const ScriptRowReader& rowAt,
                                int16_t& pageNumber);
std::string PrintStatusDocument(ui::Printers& printers, const std::vector<std::string>& lines, int16_t& pageNumber);

}  // namespace program
