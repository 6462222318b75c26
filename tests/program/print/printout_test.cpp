// The script and status printouts: the exact calls on the printer object, positions and fonts of every
// line, page breaks beyond 10 inches, footers and their numbers, and the whole layout printed to PDF.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

#include "../../ui/pdf_words.h"
#include "core/printout.h"
#include "ui/printer_recorder.h"
#include "ui/qtprinter.h"

namespace {

using program::ScriptPrintRow;

struct Script {
    std::vector<ScriptPrintRow> rows;
    int current = -1;  // the row last read, as the script window's current row
    program::ScriptRowReader reader() {
        return [this](int r) {
            current = r;
            return rows.at(r);
        };
    }
    Script& command(std::string word) {
        rows.push_back({std::move(word), true});
        return *this;
    }
    Script& argument(std::string text) {
        rows.push_back({std::move(text), false});
        return *this;
    }
};

ui::RecordedDocument printScript(ui::RecordingPrinters& printers, Script& script, int16_t& page) {
    EXPECT_EQ(program::PrintScriptDocument(printers, int(script.rows.size()), script.reader(), page), "");
    return *printers.documents().back();
}

ui::RecordedDocument printStatus(ui::RecordingPrinters& printers, const std::vector<std::string>& lines,
                                 int16_t& page) {
    EXPECT_EQ(program::PrintStatusDocument(printers, lines, page), "");
    return *printers.documents().back();
}

double centred(const ui::PrinterMetrics& m, const ui::PrinterFont& f, const std::string& text) {
    return (8.5 - m.textWidth(f, text)) / 2;
}

const ui::PrinterFont kTitle{"Arial", 14, true, true};
const ui::PrinterFont kBold{"Arial", 10, true, false};
const ui::PrinterFont kPlain{"Arial", 10, false, false};

// Calls with the numbers of the CurrentX settings left out (positions are checked on the lines).
std::vector<std::string> withoutX(std::vector<std::string> calls) {
    for (auto& c : calls)
        if (c.rfind("CurrentX=", 0) == 0) c = "CurrentX";
    return calls;
}

TEST(ScriptPrintout, AnEmptyScriptIsTheTitleTwoEmptyLinesAndTheClosingLineInThisOrderOfCalls) {
    ui::RecordingPrinters printers;
    Script script;
    int16_t page = 7;
    const auto doc = printScript(printers, script, page);
    EXPECT_EQ(page, 0);
    EXPECT_TRUE(doc.sent);
    EXPECT_EQ(doc.pages, 1);
    EXPECT_EQ(withoutX(doc.calls),
              (std::vector<std::string>{"ScaleMode=inches", "FontSize=14", "FontName=Arial", "FontBold=1", "FontItalic=1",
                                        "TextWidth:Script", "CurrentX", "CurrentY=1", "Print:Script", "Print:", "Print:",
                                        "FontSize=10", "FontItalic=0", "FontBold=1", "TextWidth:End Of Script",
                                        "CurrentX", "Print:End Of Script", "FontBold=0", "EndDoc"}));
    const auto m = ui::PrinterMetrics::simple();
    ASSERT_EQ(doc.lines.size(), 4u);
    EXPECT_DOUBLE_EQ(doc.lines[0].x, centred(m, kTitle, "Script"));
    EXPECT_DOUBLE_EQ(doc.lines[0].y, 1.0);
    EXPECT_EQ(doc.lines[0].font, kTitle);
    for (int i : {1, 2}) {
        EXPECT_EQ(doc.lines[i].text, "");
        EXPECT_EQ(doc.lines[i].font, kTitle);  // the two empty lines are 14-point lines
    }
    EXPECT_DOUBLE_EQ(doc.lines[3].y, 1.0 + 3 * m.lineHeight(kTitle));
    EXPECT_DOUBLE_EQ(doc.lines[3].x, centred(m, kBold, "End Of Script"));
    EXPECT_EQ(doc.lines[3].font, kBold);
}

TEST(ScriptPrintout, CommandsInBoldAtOneInchArgumentsPlainAtOnePointFourFollowedByAnEmptyLine) {
    ui::RecordingPrinters printers;
    Script script;
    script.command("Load").argument("Block 3").command("Float Mirrors").command("Clear").argument("Global");
    script.command("Image").argument("pictures/star.bmp");
    int16_t page = 0;
    const auto doc = printScript(printers, script, page);
    const auto m = ui::PrinterMetrics::simple();
    const double first = 1.0 + 3 * m.lineHeight(kTitle), line = m.lineHeight(kBold);
    struct Expected {
        std::string text;
        double x;
        bool bold;
    };
    const std::vector<Expected> expected{{"Load", 1.0, true},          {"Block 3", 1.4, false},
                                         {"", 0.0, false},             {"Float Mirrors", 1.0, true},
                                         {"Clear", 1.0, true},         {"Global", 1.4, false},
                                         {"", 0.0, false},             {"Image", 1.0, true},
                                         {"pictures/star.bmp", 1.4, false}, {"", 0.0, false}};
    ASSERT_EQ(doc.lines.size(), 3 + expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& l = doc.lines[3 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(l.text, expected[i].text);
        EXPECT_DOUBLE_EQ(l.x, expected[i].x);
        EXPECT_EQ(l.font.bold, expected[i].bold);
        EXPECT_EQ(l.font.size, 10);
        EXPECT_FALSE(l.font.italic);
        EXPECT_NEAR(l.y, first + double(i) * line, 1e-9);
    }
    EXPECT_EQ(doc.lines.back().text, "End Of Script");
    EXPECT_EQ(page, 0);  // one page: no page number anywhere
    EXPECT_EQ(std::count_if(doc.lines.begin(), doc.lines.end(), [](auto& l) { return l.text.rfind("Page", 0) == 0; }), 0);
    EXPECT_EQ(script.current, int(script.rows.size()) - 1);  // the last row is left as the current row
}

// With lines of 0.25 inch the first row starts at 1.75 and row k at 1.75 + 0.25 k: row 33 starts at
// exactly 10.0 and still goes on page 1; the break comes before row 34.
TEST(ScriptPrintout, ARowStartingAtExactlyTenInchesStaysOnThePageTheBreakComesBeforeTheNextRow) {
    ui::RecordingPrinters printers(ui::PrinterMetrics::fixedLines(0.25));
    Script fits;
    for (int i = 0; i < 34; ++i) fits.command("Float Mirrors");
    int16_t page = 0;
    auto doc = printScript(printers, fits, page);
    EXPECT_EQ(doc.pages, 1);
    EXPECT_EQ(page, 0);
    ASSERT_EQ(doc.lines.size(), 3u + 34 + 1);
    EXPECT_DOUBLE_EQ(doc.lines[3 + 33].y, 10.0);
    EXPECT_EQ(doc.lines.back().text, "End Of Script");
    EXPECT_DOUBLE_EQ(doc.lines.back().y, 10.25);

    Script longer = fits;
    longer.command("Reset").argument("Global");
    doc = printScript(printers, longer, page);
    EXPECT_EQ(doc.pages, 2);
    EXPECT_EQ(page, 2);
    const auto at = [&](size_t i) { return doc.lines.at(i); };
    // Page 1 closes after row 33: an empty line, then "Page 1" centred in the font in use (bold after a
    // command row) and printed bold.
    EXPECT_EQ(at(37).text, "");
    EXPECT_DOUBLE_EQ(at(37).y, 10.25);
    EXPECT_EQ(at(38).text, "Page 1");
    EXPECT_DOUBLE_EQ(at(38).y, 10.5);
    EXPECT_DOUBLE_EQ(at(38).x, centred(ui::PrinterMetrics::simple(), kBold, "Page 1"));
    EXPECT_TRUE(at(38).font.bold);
    EXPECT_EQ(at(38).page, 1);
    EXPECT_EQ(at(39).text, "Reset");
    EXPECT_EQ(at(39).page, 2);
    EXPECT_DOUBLE_EQ(at(39).y, 1.0);
    EXPECT_EQ(at(40).text, "Global");
    // The last footer goes one line below 10 inches, measured in the plain font the argument's empty line
    // left, and the closing line under it.
    EXPECT_EQ(at(42).text, "");
    EXPECT_DOUBLE_EQ(at(42).y, 10.0);
    EXPECT_EQ(at(43).text, "Page 2");
    EXPECT_DOUBLE_EQ(at(43).y, 10.25);
    EXPECT_DOUBLE_EQ(at(43).x, centred(ui::PrinterMetrics::simple(), kPlain, "Page 2"));
    EXPECT_EQ(at(44).text, "End Of Script");
    EXPECT_DOUBLE_EQ(at(44).y, 10.5);
    EXPECT_EQ(at(44).page, 2);
    EXPECT_EQ(doc.lines.size(), 45u);

    // A second printout numbers its pages from 1 again.
    const auto again = printScript(printers, longer, page);
    EXPECT_EQ(again.lines.at(38).text, "Page 1");
    EXPECT_EQ(again.lines.at(43).text, "Page 2");
}

TEST(StatusPrintout, EveryLinePlainAtOneInchAndTwoPagesCarryPageOneAndPageTwo) {
    ui::RecordingPrinters printers(ui::PrinterMetrics::fixedLines(0.25));
    std::vector<std::string> log;
    for (int i = 0; i < 40; ++i) log.push_back("Line " + std::to_string(i));
    int16_t page = 0;
    const auto doc = printStatus(printers, log, page);
    EXPECT_EQ(withoutX({doc.calls.begin(), doc.calls.begin() + 14}),
              (std::vector<std::string>{"ScaleMode=inches", "FontSize=14", "FontName=Arial", "FontBold=1", "FontItalic=1",
                                        "TextWidth:Status", "CurrentX", "CurrentY=1", "Print:Status", "Print:", "Print:",
                                        "FontSize=10", "FontItalic=0", "FontBold=0"}));
    EXPECT_EQ(doc.pages, 2);
    EXPECT_EQ(page, 2);
    std::vector<std::string> texts;
    for (const auto& l : doc.lines) texts.push_back(l.text);
    // Lines 0 to 33 on page 1 (line 33 at exactly 10.0), footer, lines 34 to 39 on page 2, last footer.
    std::vector<std::string> expected{"Status", "", ""};
    for (int i = 0; i <= 33; ++i) expected.push_back("Line " + std::to_string(i));
    expected.insert(expected.end(), {"", "Page 1"});
    for (int i = 34; i < 40; ++i) expected.push_back("Line " + std::to_string(i));
    expected.insert(expected.end(), {"", "Page 2", "End Of Status"});
    EXPECT_EQ(texts, expected);
    for (const auto& l : doc.lines) {
        if (l.text.rfind("Line", 0) != 0) continue;
        EXPECT_DOUBLE_EQ(l.x, 1.0);
        EXPECT_EQ(l.font, kPlain);
    }
    const auto& last = doc.lines.back();
    EXPECT_DOUBLE_EQ(last.y, 10.5);
    EXPECT_TRUE(last.font.bold);
    EXPECT_EQ(last.page, 2);
    EXPECT_DOUBLE_EQ(doc.lines[doc.lines.size() - 2].y, 10.25);  // "Page 2" one line below 10 inches
}

TEST(Printout, WithoutAPrinterOrOnAPrinterErrorNothingIsSentAndTheReasonComesBack) {
    ui::RecordingPrinters printers;
    printers.setNoPrinter(true);
    int16_t page = 3;
    EXPECT_EQ(program::PrintStatusDocument(printers, {"a"}, page), ui::noPrinterMessage());
    EXPECT_TRUE(printers.documents().empty());
    printers.setNoPrinter(false);
    printers.setFailAfterCalls(12);
    Script script;
    script.command("Load").argument("Global");
    EXPECT_EQ(program::PrintScriptDocument(printers, 2, script.reader(), page), "The printer reported an error.");
    ASSERT_EQ(printers.documents().size(), 1u);
    EXPECT_FALSE(printers.documents()[0]->sent);
}

// The same layout on the Qt printer, read back from the PDF: title centred, rows at 1 and 1.4 inches,
// footers at the foot of each full page, the closing line on the last page.
TEST(PrintoutToPdf, AThreePageScriptReadsBackWithItsPositionsAndPageNumbers) {
    QTemporaryDir dir;
    const QString file = dir.filePath("script.pdf");
    auto printers = ui::QtPrinters::toPdf(file);
    Script script;
    for (int i = 1; i <= 40; ++i) script.command("Load").argument("Block " + std::to_string(i % 16 + 1));
    int16_t page = 0;
    ASSERT_EQ(program::PrintScriptDocument(*printers, int(script.rows.size()), script.reader(), page), "");
    EXPECT_EQ(page, 3);

    const auto pdf = pdfwords::read(file.toStdString());
    ASSERT_EQ(pdf.pages, 3);
    const auto* title = pdf.find("Script", 1);
    ASSERT_TRUE(title);
    EXPECT_NEAR((title->xMin + title->xMax) / 2, 8.5 * 72 / 2, 2.0);
    EXPECT_NEAR(title->yMin, 72, 6);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const auto lines = pdf.linesOf(p);
        ASSERT_GE(lines.size(), 3u);
        const std::string footer = "Page " + std::to_string(p);
        const bool last = p == 3;
        EXPECT_EQ(lines[lines.size() - (last ? 2 : 1)], footer);
        if (last) {
            EXPECT_EQ(lines.back(), "End Of Script");
        }
        const auto* word = pdf.find("Page", p);
        ASSERT_TRUE(word);
        EXPECT_GT(word->yMin, 10.0 * 72);
        EXPECT_LT(word->yMax, 11.0 * 72);
        // Centred as measured in the plain font the page ended in, then printed bold: a little right of centre.
        const double middle = (word->xMin + pdf.words[size_t(word - pdf.words.data()) + 1].xMax) / 2;
        EXPECT_GE(middle, 8.5 * 72 / 2 - 0.5);
        EXPECT_LT(middle, 8.5 * 72 / 2 + 4);
        for (const auto& w : pdf.words) {
            if (w.page != p) continue;
            if (w.text != "Load" && w.text != "Block") continue;
            EXPECT_NEAR(w.xMin, w.text == "Load" ? 72 : 1.4 * 72, 1.5) << w.text;
            EXPECT_LT(w.yMin, 10.0 * 72 + 14) << w.text;
        }
    }
    EXPECT_EQ(pdf.find("End", 1), nullptr);

    // "Arial" is served by the face with Arial's metrics that the setup installs, plain and bold.
    QProcess fonts;
    fonts.start("pdffonts", {file});
    ASSERT_TRUE(fonts.waitForFinished(30000));
    const QString embedded = QString::fromUtf8(fonts.readAllStandardOutput());
    EXPECT_TRUE(embedded.contains("LiberationSans-Bold")) << embedded.toStdString();
    EXPECT_FALSE(embedded.contains("DejaVu")) << embedded.toStdString();
}

}  // namespace

#include "../../ui/offscreen_main.h"
