// The printer object over Qt's print support. A document is kept as a list of lines per page and drawn
// only when it ends, so a failure half way through sends nothing.
#pragma once

#include <QString>

#include "ui/printer.h"

namespace ui {

class QtPrinters : public Printers {
public:
    // Documents go to the system's default printer; opening fails when none is set up.
    QtPrinters() = default;
    // Documents go to a PDF file on a Letter page without margins (tests, or a host that wants a file).
    static std::shared_ptr<QtPrinters> toPdf(const QString& fileName);

    std::unique_ptr<PrinterObject> open() override;

private:
    QString pdfFile_;
};

}  // namespace ui
