// A printer for tests: it keeps every call and every line drawn, with the position and font it was drawn
// at, measured with simple, exact metrics instead of a real font.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/printer.h"

namespace ui {

struct PrintedLine {
    int page = 1;  // 1-based
    double x = 0;
    double y = 0;
    std::string text;
    PrinterFont font;
};

// One document as the recorder saw it.
struct RecordedDocument {
    std::vector<std::string> calls;  // "FontSize=14", "CurrentX=1", "Print:Script", "NewPage", "EndDoc", ...
    std::vector<PrintedLine> lines;  // every print(), the empty ones included
    int pages = 1;
    bool sent = false;  // endDoc() was reached
};

struct PrinterMetrics {
    std::function<double(const PrinterFont&)> lineHeight;
    std::function<double(const PrinterFont&, const std::string&)> textWidth;
    // Line height size * 1.15 / 72 inch; every character 0.5 em wide, bold ones 0.55 em.
    static PrinterMetrics simple();
    // Every line `height` inches high whatever the font, so that positions land on exact values.
    static PrinterMetrics fixedLines(double height);
};

class PrinterRecorder : public PrinterObject {
public:
    PrinterRecorder(std::shared_ptr<RecordedDocument> document, PrinterMetrics metrics, int failAfterCalls = -1);
    void setScaleInches() override;
    void setFontName(const std::string& name) override;
    void setFontSize(double points) override;
    void setFontBold(bool bold) override;
    void setFontItalic(bool italic) override;
    double currentX() const override { return x_; }
    double currentY() const override { return y_; }
    void setCurrentX(double x) override;
    void setCurrentY(double y) override;
    double textWidth(const std::string& text) override;
    void print(const std::string& text) override;
    void newPage() override;
    void endDoc() override;

private:
    void call(std::string what);

    std::shared_ptr<RecordedDocument> doc_;
    PrinterMetrics metrics_;
    int failAfter_;
    PrinterFont font_;
    double x_ = 0, y_ = 0;
};

// Printers that record: each open() starts a new RecordedDocument. Without a printer, open() fails like
// the real backend; failAfterCalls makes a document fail on its n-th call (0-based) with a printer error.
class RecordingPrinters : public Printers {
public:
    explicit RecordingPrinters(PrinterMetrics metrics = PrinterMetrics::simple()) : metrics_(std::move(metrics)) {}
    std::unique_ptr<PrinterObject> open() override;
    void setNoPrinter(bool none);
    void setFailAfterCalls(int calls);
    std::vector<std::shared_ptr<RecordedDocument>> documents() const;

private:
    mutable std::mutex mutex_;
    PrinterMetrics metrics_;
    bool noPrinter_ = false;
    int failAfter_ = -1;
    std::vector<std::shared_ptr<RecordedDocument>> documents_;
};

// Installs recording printers for the lifetime of the guard; what was installed before comes back after.
class ScopedPrinterRecorder {
public:
    explicit ScopedPrinterRecorder(PrinterMetrics metrics = PrinterMetrics::simple());
    ~ScopedPrinterRecorder();
    ScopedPrinterRecorder(const ScopedPrinterRecorder&) = delete;
    ScopedPrinterRecorder& operator=(const ScopedPrinterRecorder&) = delete;
    RecordingPrinters* operator->() const { return printers_.get(); }
    RecordingPrinters& operator*() const { return *printers_; }

private:
    std::shared_ptr<RecordingPrinters> printers_;
    std::shared_ptr<Printers> previous_;
};

}  // namespace ui
