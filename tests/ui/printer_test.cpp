// The Qt printer object: positions in inches from the printable area's top left, line advance, pages,
// fonts, a document that is not ended sends nothing, and no printer is refused before anything starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPrinterInfo>
#include <QTemporaryDir>

#include "pdf_words.h"
#include "ui/printer_recorder.h"
#include "ui/qtprinter.h"

namespace {

// Lays out documents through ui::printDocument, which hands a callback a PrinterObject and returns
// the error text, empty when all went well. The PDF tests write into the fixture's temporary
// directory and read the file back as words in points, so positions set in inches are compared
// after multiplying by 72. The refusal tests check that an error keeps the document from being
// sent or even laid out. The recorder test works on the process-wide ui::printers(), which has to
// be back to no printer once the recorder's scope closes.
class QtPrinterTest : public ::testing::Test {
protected:
    QString pdf(const char* name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

TEST_F(QtPrinterTest, LinesLandWhereTheyArePlacedAndAdvanceByTheFontsLineHeight) {
    const QString file = pdf("lines.pdf");
    auto printers = ui::QtPrinters::toPdf(file);
    // Measured in inches inside the callback and compared with the finished PDF after the document
    // has ended.
    double lineHeight = 0, width = 0, yAfterTwo = 0;
    const std::string error = ui::printDocument(*printers, [&](ui::PrinterObject& p) {
        p.setScaleInches();
        p.setFontName("Arial");
        p.setFontSize(10);
        p.setCurrentX(1.0);
        p.setCurrentY(1.0);
        width = p.textWidth("Alpha");
        p.print("Alpha");
        EXPECT_EQ(p.currentX(), 0.0);  // a printed line goes back to the left edge
        // Printing began at y = 1.0, so whatever currentY has gained since is one line's height at
        // 10 points.
        lineHeight = p.currentY() - 1.0;
        // Sets x and leaves y where Alpha's line feed put it; the later check that Beta sits one
        // line below Alpha rests on this.
        p.setCurrentX(1.4);
        p.print("Beta");
        // Taken while both printed lines are still 10 points high, so exactly two equal line
        // heights have been added.
        yAfterTwo = p.currentY();
        p.setFontSize(14);
        p.setFontBold(true);
        p.setCurrentX(4.0);
        p.setCurrentY(10.0);
        p.print("Gamma");
        p.newPage();
        p.setCurrentY(1.0);
        p.setCurrentX(2.0);
        p.print("Delta");
    });
    ASSERT_EQ(error, "");
    // In inches: 10/72 is about 0.139 and 16/72 about 0.222, so the line height has to fall
    // between them.
    EXPECT_GT(lineHeight, 10.0 / 72);  // a line is taller than the font's size
    EXPECT_LT(lineHeight, 16.0 / 72);
    EXPECT_NEAR(yAfterTwo, 1.0 + 2 * lineHeight, 1e-9);

    const auto doc = pdfwords::read(file.toStdString());
    // The reader returns an empty document when pdftotext gives no output, so a missing tool shows
    // up here as 0 pages.
    ASSERT_EQ(doc.pages, 2);
    const auto* alpha = doc.find("Alpha", 1);
    const auto* beta = doc.find("Beta", 1);
    const auto* gamma = doc.find("Gamma", 1);
    const auto* delta = doc.find("Delta", 2);
    // find() gives null for a word that isn't on the page; the pointers lead into doc.words and
    // are dereferenced from here on.
    ASSERT_TRUE(alpha && beta && gamma && delta);
    EXPECT_NEAR(alpha->xMin, 72.0, 1.5);
    EXPECT_NEAR(beta->xMin, 1.4 * 72, 1.5);
    EXPECT_NEAR(gamma->xMin, 4.0 * 72, 1.5);
    EXPECT_NEAR(delta->xMin, 2.0 * 72, 1.5);
    // The top of a line's cell is its y; the glyphs start a little below it and stay within the line.
    EXPECT_GE(alpha->yMin, 72.0 - 0.5);
    EXPECT_LT(alpha->yMax, 72.0 + lineHeight * 72 + 1);
    // Two lines of the same font have the same gap above their glyphs, so the tops differ by the
    // line height alone.
    EXPECT_NEAR(beta->yMin - alpha->yMin, lineHeight * 72, 1.0);
    EXPECT_GT(gamma->yMin, 720.0 - 0.5);
    // textWidth may differ a little from the width in the PDF: the tolerance is a tenth of the
    // width plus one point.
    EXPECT_NEAR(alpha->xMax - alpha->xMin, width * 72, 0.1 * width * 72 + 1);
    EXPECT_GT(gamma->yMax - gamma->yMin, alpha->yMax - alpha->yMin);  // 14 points against 10
}

TEST_F(QtPrinterTest, ADocumentThatIsNotEndedSendsNothing) {
    const QString file = pdf("half.pdf");
    auto printers = ui::QtPrinters::toPdf(file);
    const std::string error = ui::printDocument(*printers, [](ui::PrinterObject& p) {
        p.setCurrentY(1.0);
        p.print("first line");
        // Thrown after a line has been printed, so the document is already under way when it is
        // abandoned.
        throw ui::PrinterError("paper jam");
    });
    EXPECT_EQ(error, "paper jam");
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(QtPrinterTest, WithoutADefaultPrinterOpeningIsRefusedWithAClearMessage) {
    if (!QPrinterInfo::defaultPrinterName().isEmpty()) GTEST_SKIP() << "this machine has a printer";
    ui::QtPrinters printers;
    bool laidOut = false;
    const std::string error = ui::printDocument(printers, [&](ui::PrinterObject&) { laidOut = true; });
    // The callback didn't run: the refusal comes before any layout work.
    EXPECT_FALSE(laidOut);
    EXPECT_EQ(error, ui::noPrinterMessage());
}

TEST(Printers, NothingInstalledMeansNoPrinterAndAnInstalledRecorderKeepsEveryDocument) {
    // Holds only if no earlier test in the process has left a printer installed.
    EXPECT_EQ(ui::printDocument(*ui::printers(), [](ui::PrinterObject&) {}), ui::noPrinterMessage());
    {
        ui::ScopedPrinterRecorder recorder(ui::PrinterMetrics::fixedLines(0.25));
        ASSERT_EQ(ui::printDocument(*ui::printers(), [](ui::PrinterObject& p) {
                      p.setCurrentY(1.0);
                      p.print("one");
                      p.newPage();
                      p.print("two");
                  }),
                  "");
        // One more printer call succeeds and the next fails: Print:a is recorded, Print:b is not,
        // and no EndDoc follows.
        recorder->setFailAfterCalls(1);
        EXPECT_EQ(ui::printDocument(*ui::printers(), [](ui::PrinterObject& p) {
                      p.print("a");
                      p.print("b");
                  }),
                  "The printer reported an error.");
        const auto docs = recorder->documents();
        ASSERT_EQ(docs.size(), 2u);
        EXPECT_TRUE(docs[0]->sent);
        EXPECT_EQ(docs[0]->pages, 2);
        ASSERT_EQ(docs[0]->lines.size(), 2u);
        EXPECT_EQ(docs[0]->lines[1].page, 2);
        // The new page starts again at y = 0, although the first page had reached 1.0 plus a line
        // of 0.25.
        EXPECT_EQ(docs[0]->lines[1].y, 0.0);
        EXPECT_EQ(docs[0]->calls, (std::vector<std::string>{"CurrentY=1", "Print:one", "NewPage", "Print:two", "EndDoc"}));
        EXPECT_FALSE(docs[1]->sent);
        EXPECT_EQ(docs[1]->calls, std::vector<std::string>{"Print:a"});
    }
    EXPECT_EQ(ui::printDocument(*ui::printers(), [](ui::PrinterObject&) {}), ui::noPrinterMessage());
}

}  // namespace

#include "offscreen_main.h"
