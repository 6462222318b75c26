// One design for both printouts: a centred 14-point title, 10-point lines from 1 inch down, a centred
// page number at the foot of every full page, and a closing line.
#include "core/printout.h"

namespace program {

namespace {

constexpr double kPageWidth = 8.5;   // taken as the page width for centring
constexpr double kTop = 1.0;         // top of every page
constexpr double kPageFull = 10.0;   // a page is full once y is beyond this
constexpr double kLeft = 1.0;        // command rows and status lines
constexpr double kArgumentLeft = 1.4;

void printHeader(ui::PrinterObject& p, const std::string& title) {
    p.setScaleInches();
    p.setFontSize(14);
    p.setFontName("Arial");
    p.setFontBold(true);
    p.setFontItalic(true);
    p.setCurrentX((kPageWidth - p.textWidth(title)) / 2);
    p.setCurrentY(kTop);
    p.print(title);
    p.print("");
    p.print("");
    p.setFontSize(10);
    p.setFontItalic(false);
}

// The footer is centred in whatever font is in use when the page closes, then printed in bold.
void printFooter(ui::PrinterObject& p, int16_t& pageNumber) {
    p.print("");
    ++pageNumber;
    const std::string footer = "Page " + std::to_string(pageNumber);
    p.setCurrentX((kPageWidth - p.textWidth(footer)) / 2);
    p.setFontBold(true);
    p.print(footer);
    p.setFontBold(false);
}

void breakPageIfFull(ui::PrinterObject& p, int16_t& pageNumber) {
    if (p.currentY() > kPageFull) {
        printFooter(p, pageNumber);
        p.newPage();
        p.setCurrentY(kTop);
    }
}

void printClosing(ui::PrinterObject& p, int16_t& pageNumber, const std::string& closing) {
    if (pageNumber > 0) {
        p.setCurrentY(kPageFull);
        printFooter(p, pageNumber);
    }
    p.setFontBold(true);
    p.setCurrentX((kPageWidth - p.textWidth(closing)) / 2);
    p.print(closing);
    p.setFontBold(false);
}

std::string printDocument(ui::Printers& printers, int16_t& pageNumber,
                          const std::function<void(ui::PrinterObject&)>& layout) {
    pageNumber = 0;
    return ui::printDocument(printers, layout);
}

}  // namespace

void PrintScriptHeader(ui::PrinterObject& p) { printHeader(p, "Script"); }

void PrintScriptBody(ui::PrinterObject& p, int rowCount, const ScriptRowReader& rowAt, int16_t& pageNumber) {
    for (int row = 0; row < rowCount; ++row) {
        breakPageIfFull(p, pageNumber);
        const ScriptPrintRow r = rowAt(row);
        p.setCurrentX(r.bold ? kLeft : kArgumentLeft);
        p.setFontBold(r.bold);
        p.print(r.text);
        if (!r.bold) p.print("");
    }
    printClosing(p, pageNumber, "End Of Script");
}

void PrintStatusHeader(ui::PrinterObject& p) {
    printHeader(p, "Status");
    p.setFontBold(false);
}

void PrintStatusBody(ui::PrinterObject& p, const std::vector<std::string>& lines, int16_t& pageNumber) {
    for (const auto& line : lines) {
        breakPageIfFull(p, pageNumber);
        p.setCurrentX(kLeft);
        p.print(line);
    }
    printClosing(p, pageNumber, "End Of Status");
}

std::string PrintScriptDocument(ui::Printers& printers, int rowCount, const ScriptRowReader& rowAt,
                                int16_t& pageNumber) {
    return printDocument(printers, pageNumber, [&](ui::PrinterObject& p) {
        PrintScriptHeader(p);
        PrintScriptBody(p, rowCount, rowAt, pageNumber);
    });
}

std::string PrintStatusDocument(ui::Printers& printers, const std::vector<std::string>& lines, int16_t& pageNumber) {
    return printDocument(printers, pageNumber, [&](ui::PrinterObject& p) {
        PrintStatusHeader(p);
        PrintStatusBody(p, lines, pageNumber);
    });
}

}  // namespace program
