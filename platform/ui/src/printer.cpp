// The installed printers, the document helper and the recording printer of the tests.
#include "ui/printer.h"

#include <sstream>
#include <utility>

#include "ui/printer_recorder.h"

namespace ui {

namespace {

// Shared by the default printers and the recording ones, so both report the same text for a
// missing printer.
constexpr const char* kNoPrinter =
    "No printer is available. Set up a default printer in the system's printer settings and print again.";

class NoPrinters : public Printers {
public:
    std::unique_ptr<PrinterObject> open() override { throw PrinterError(kNoPrinter); }
};

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Printers>& installed() {
    static std::shared_ptr<Printers> p;
    return p;
}

// Swaps under one lock and returns the former printers, so their release happens after the lock is
// dropped.
std::shared_ptr<Printers> exchangePrinters(std::shared_ptr<Printers> p) {
    std::lock_guard lock(installMutex());
    return std::exchange(installed(), std::move(p));
}

// Uses the stream's default six significant digits: 1.0 / 3 is logged as "0.333333" and 12.0 as
// "12".
std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

const char* noPrinterMessage() { return kNoPrinter; }

void setPrinters(std::shared_ptr<Printers> p) { exchangePrinters(std::move(p)); }

std::shared_ptr<Printers> printers() {
    {
        std::lock_guard lock(installMutex());
        if (installed()) return installed();
    }
    // The fallback is never stored as installed, so an exchange still reports null when nothing
    // was set.
    static const auto none = std::make_shared<NoPrinters>();
    return none;
}

// Returns an empty string on success, otherwise the message to show. An exception from layout
// skips endDoc, so the document is not finished. Exceptions not derived from PrinterError or
// std::exception pass through to the caller.
std::string printDocument(Printers& p, const std::function<void(PrinterObject&)>& layout) {
    try {
        auto doc = p.open();
        layout(*doc);
        doc->endDoc();
        return {};
    } catch (const PrinterError& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("The document could not be printed: ") + e.what();
    }
}

// ---- the recorder ----

PrinterMetrics PrinterMetrics::simple() {
    // Font sizes are in points, 72 to the inch: a 10-point line is 10 * 1.15 / 72, about 0.16
    // inches high.
    return {[](const PrinterFont& f) { return f.size * 1.15 / 72.0; },
            [](const PrinterFont& f, const std::string& text) {
                // Four characters at 12 points measure 4 * 12 / 72 * 0.5, about 0.33 inches, or
                // 0.37 in bold. The size counts bytes, so a multibyte character is wider.
                return double(text.size()) * f.size / 72.0 * (f.bold ? 0.55 : 0.5);
            }};
}

PrinterMetrics PrinterMetrics::fixedLines(double height) {
    auto m = simple();
    // Captures the height by value because the function outlives this call.
    m.lineHeight = [height](const PrinterFont&) { return height; };
    return m;
}

PrinterRecorder::PrinterRecorder(std::shared_ptr<RecordedDocument> document, PrinterMetrics metrics,
                                 int failAfterCalls)
    : doc_(std::move(document)), metrics_(std::move(metrics)), failAfter_(failAfterCalls) {}

void PrinterRecorder::call(std::string what) {
    // With a limit of 3, three calls are logged and the fourth throws unlogged, as does every
    // later one. Zero fails at once; a negative limit never fails. The other methods come here
    // before changing anything, so a failed call leaves font, position and pages as they were.
    if (failAfter_ >= 0 && int(doc_->calls.size()) >= failAfter_) throw PrinterError("The printer reported an error.");
    doc_->calls.push_back(std::move(what));
}

void PrinterRecorder::setScaleInches() { call("ScaleMode=inches"); }
void PrinterRecorder::setFontName(const std::string& name) {
    call("FontName=" + name);
    font_.name = name;
}
void PrinterRecorder::setFontSize(double points) {
    call("FontSize=" + number(points));
    font_.size = points;
}
void PrinterRecorder::setFontBold(bool bold) {
    call(bold ? "FontBold=1" : "FontBold=0");
    font_.bold = bold;
}
void PrinterRecorder::setFontItalic(bool italic) {
    call(italic ? "FontItalic=1" : "FontItalic=0");
    font_.italic = italic;
}
void PrinterRecorder::setCurrentX(double x) {
    call("CurrentX=" + number(x));
    x_ = x;
}
void PrinterRecorder::setCurrentY(double y) {
    call("CurrentY=" + number(y));
    y_ = y;
}
double PrinterRecorder::textWidth(const std::string& text) {
    // Measuring is logged as well and counts towards the failure limit.
    call("TextWidth:" + text);
    return metrics_.textWidth(font_, text);
}
void PrinterRecorder::print(const std::string& text) {
    call("Print:" + text);
    // The line takes the position and font before the advance below, which returns to the left
    // edge and moves down by the current font's line height.
    doc_->lines.push_back({doc_->pages, x_, y_, text, font_});
    x_ = 0;
    y_ += metrics_.lineHeight(font_);
}
void PrinterRecorder::newPage() {
    call("NewPage");
    ++doc_->pages;
    x_ = 0;
    y_ = 0;
}
void PrinterRecorder::endDoc() {
    call("EndDoc");
    doc_->sent = true;
}

std::unique_ptr<PrinterObject> RecordingPrinters::open() {
    std::lock_guard lock(mutex_);
    if (noPrinter_) throw PrinterError(kNoPrinter);
    auto doc = std::make_shared<RecordedDocument>();
    // Kept here as well as in the printer object, so a document that failed midway can still be
    // examined.
    documents_.push_back(doc);
    return std::make_unique<PrinterRecorder>(doc, metrics_, failAfter_);
}

void RecordingPrinters::setNoPrinter(bool none) {
    std::lock_guard lock(mutex_);
    noPrinter_ = none;
}

// Affects printers opened afterwards; those already open keep the limit they were given.
void RecordingPrinters::setFailAfterCalls(int calls) {
    std::lock_guard lock(mutex_);
    failAfter_ = calls;
}

std::vector<std::shared_ptr<RecordedDocument>> RecordingPrinters::documents() const {
    std::lock_guard lock(mutex_);
    return documents_;
}

// The second initializer uses printers_, so that member must be declared before previous_.
ScopedPrinterRecorder::ScopedPrinterRecorder(PrinterMetrics metrics)
    : printers_(std::make_shared<RecordingPrinters>(std::move(metrics))), previous_(exchangePrinters(printers_)) {}

ScopedPrinterRecorder::~ScopedPrinterRecorder() { exchangePrinters(std::move(previous_)); }

}  // namespace ui
