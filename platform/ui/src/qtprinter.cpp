// The Qt printer object: fonts measured on the printer's own resolution, lines drawn at the end.
#include "ui/qtprinter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <vector>

namespace ui {

namespace {

struct Line {
    // Positions stay in inches until endDoc() turns them into dots. The font is stored by value,
    // so a later setFont call leaves text already queued unchanged.
    double x, y;  // inches, top left of the text's cell
    QString text;
    QFont font;
};

// Text is only queued by print(), page by page. endDoc() replays the queue through one painter, so
// a document that never reaches endDoc() sends nothing.
class QtPrinterObject : public PrinterObject {
public:
    explicit QtPrinterObject(const QString& pdfFile) : printer_(QPrinter::HighResolution) {
        if (pdfFile.isEmpty()) {
            const QString name = QPrinterInfo::defaultPrinterName();
            // Without a printer Qt falls back to a PDF file without a name; refuse before anything starts.
            if (name.isEmpty())
                throw PrinterError(noPrinterMessage());
            printer_.setPrinterName(name);
            if (!printer_.isValid()) throw PrinterError("The printer \"" + name.toStdString() + "\" cannot be used.");
        } else {
            printer_.setOutputFormat(QPrinter::PdfFormat);
            printer_.setOutputFileName(pdfFile);
            printer_.setPageSize(QPageSize(QPageSize::Letter));
            // With no margins the painter's origin is the sheet's corner, so inch positions count
            // from the paper's edge.
            printer_.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
        }
        printer_.setDocName("Veltrix 4700");
        font_.setPointSizeF(10);
        // print() appends to pages_.back(), so one page must exist from the start.
        pages_.emplace_back();
    }

    void setScaleInches() override {}
    void setFontName(const std::string& name) override { font_.setFamily(QString::fromStdString(name)); }
    void setFontSize(double points) override { font_.setPointSizeF(points); }
    void setFontBold(bool bold) override { font_.setBold(bold); }
    void setFontItalic(bool italic) override { font_.setItalic(italic); }
    double currentX() const override { return x_; }
    double currentY() const override { return y_; }
    void setCurrentX(double x) override { x_ = x; }
    void setCurrentY(double y) override { y_ = y; }

    double textWidth(const std::string& text) override {
        // The metrics are in printer dots, so dividing by dots per inch gives inches: 600 dots at
        // 1200 dpi is 0.5.
        return metrics().horizontalAdvance(QString::fromStdString(text)) / resolution();
    }

    void print(const std::string& text) override {
        // Empty text queues nothing but still moves down one line of the current font.
        if (!text.empty()) pages_.back().push_back({x_, y_, QString::fromStdString(text), font_});
        x_ = 0;
        y_ += metrics().lineSpacing() / resolution();
    }

    // The font carries over to the new page; only the position starts again.
    void newPage() override {
        pages_.emplace_back();
        x_ = 0;
        y_ = 0;
    }

    void endDoc() override {
        QPainter painter;
        if (!painter.begin(&printer_)) throw PrinterError("The printer could not start the document.");
        const double res = resolution();
        for (size_t p = 0; p < pages_.size(); ++p) {
            // begin() has already opened the first page, so three queued pages need two newPage()
            // calls.
            if (p > 0 && !printer_.newPage()) {
                printer_.abort();
                throw PrinterError("The printer could not start a new page.");
            }
            for (const auto& line : pages_[p]) {
                painter.setFont(line.font);
                const QFontMetricsF fm(line.font, &printer_);
                // drawText() takes the baseline, while y is the cell's top. At 600 dpi, y = 1 with
                // an ascent of 80 dots draws at 680.
                painter.drawText(QPointF(line.x * res, line.y * res + fm.ascent()), line.text);
            }
        }
        if (!painter.end() || printer_.printerState() == QPrinter::Error)
            throw PrinterError("The printer reported an error while the document was sent.");
    }

private:
    double resolution() const { return printer_.resolution(); }
    // Built afresh on each call, so font changes count at once.
    QFontMetricsF metrics() const { return QFontMetricsF(font_, &printer_); }

    QPrinter printer_;
    QFont font_;
    double x_ = 0, y_ = 0;
    std::vector<std::vector<Line>> pages_;
};

}  // namespace

std::shared_ptr<QtPrinters> QtPrinters::toPdf(const QString& fileName) {
    auto p = std::make_shared<QtPrinters>();
    p->pdfFile_ = fileName;
    return p;
}

// Every call gives a separate document; an empty pdfFile_ selects the default printer, and the
// constructor's PrinterError reaches the caller.
std::unique_ptr<PrinterObject> QtPrinters::open() { return std::make_unique<QtPrinterObject>(pdfFile_); }

}  // namespace ui
