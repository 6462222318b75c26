// The printer object: a page of text laid out line by line in inches from the top left of the printable
// area. This header is plain C++ so that the program's logic lays out printouts without any window code;
// the Qt backend (ui/qtprinter.h) and the recorder (ui/printer_recorder.h) implement it.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace ui {

// Every failure of a printer: no printer installed, a printer that cannot start or finish the document.
// The message is a sentence for the user.
class PrinterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PrinterFont {
    std::string name = "Arial";
    double size = 10.0;  // points
    bool bold = false;
    bool italic = false;
    bool operator==(const PrinterFont&) const = default;
};

// One document on one printer. Lengths are in inches once setScaleInches() was called (the only scale
// mode the program uses). print() writes the text at the current position and then breaks the line:
// x goes back to 0 and y advances by the height of one line of the current font.
class PrinterObject {
public:
    virtual ~PrinterObject() = default;
    virtual void setScaleInches() = 0;
    virtual void setFontName(const std::string& name) = 0;
    virtual void setFontSize(double points) = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual void setFontItalic(bool italic) = 0;
    virtual double currentX() const = 0;
    virtual double currentY() const = 0;
    virtual void setCurrentX(double x) = 0;
    virtual void setCurrentY(double y) = 0;
    virtual double textWidth(const std::string& text) = 0;
    virtual void print(const std::string& text) = 0;
    virtual void newPage() = 0;
    // Sends the document to the printer. A document destroyed without endDoc() is discarded.
    virtual void endDoc() = 0;
};

// Opens a document on the system's default printer; throws PrinterError when there is none.
class Printers {
public:
    virtual ~Printers() = default;
    virtual std::unique_ptr<PrinterObject> open() = 0;
};

// Installs the process's printers; safe from any thread. Until a host installs its printers (the program
// installs the Qt backend), open() fails with "no printer" so nothing is ever printed by accident.
void setPrinters(std::shared_ptr<Printers> printers);
std::shared_ptr<Printers> printers();

// What the user is told when no default printer is set up.
const char* noPrinterMessage();

// Opens a document, lets `layout` draw it and sends it. Returns "" when the document was sent, otherwise
// the reason it was not; a document that failed half way is discarded, never sent in part.
std::string printDocument(Printers& printers, const std::function<void(PrinterObject&)>& layout);

}  // namespace ui
