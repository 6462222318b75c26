// The help: every link of every page resolves to a page (and to its anchor), every page is reachable from
// the contents, and the viewer opens the default topic, follows links back and forth and reports a
// missing help file or page in its own window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include "offscreen_main.h"
#include "ui/helpviewer.h"

namespace {

// Checks the help at two levels: the pages, read as text from the source folder and scanned for
// links, and the viewer, driven on the copies in the build folder or on pages written for the
// test. The page tests take their list from the folder itself, so a page added there is covered
// without editing them. The viewer tests move through its browser and actions, and mostly tell
// which page is showing by the document title.
const QString kSource = QStringLiteral(JBX_HELP_SOURCE_DIR);
const QString kBuilt = QStringLiteral(JBX_HELP_BUILD_DIR);

// A file that cannot be opened reads as empty text, so a page missing from the build folder shows
// up as a difference from its source.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Looks at the top folder alone, since entryList does not descend into subfolders.
QStringList pages() { return QDir(kSource).entryList({"*.html"}, QDir::Files, QDir::Name); }

// `target` is the attribute value as written: it may carry a fragment, be an outside address or be
// empty.
struct Link {
    QString from, target;
};

std::vector<Link> linksOf(const QString& page) {
    std::vector<Link> links;
    // Takes double-quoted values only, in either letter case and with spaces around the sign: HREF
    // = "a.html#b" gives a.html#b. Including src means images are checked too.
    static const QRegularExpression attr(R"re((?:href|src)\s*=\s*"([^"]*)")re", QRegularExpression::CaseInsensitiveOption);
    for (auto it = attr.globalMatch(readAll(kSource + "/" + page)); it.hasNext();) links.push_back({page, it.next().captured(1)});
    return links;
}

TEST(Help, EveryLinkOfEveryPageResolvesToAPageAndItsAnchor) {
    // Stops a wrong or empty folder from passing because the loops had nothing to visit.
    ASSERT_GE(pages().size(), 10);
    int checked = 0;
    for (const auto& page : pages()) {
        for (const auto& link : linksOf(page)) {
            SCOPED_TRACE((link.from + " -> " + link.target).toStdString());
            const QUrl url(link.target);
            if (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto") continue;
            ASSERT_TRUE(url.isRelative());
            // A target such as "#top" has an empty path and means the page it stands on.
            const QString file = url.path().isEmpty() ? page : url.path();
            ASSERT_TRUE(QFile::exists(kSource + "/" + file));
            if (url.hasFragment()) {
                const QString text = readAll(kSource + "/" + file);
                const QString frag = url.fragment();
                EXPECT_TRUE(text.contains("name=\"" + frag + "\"") || text.contains("id=\"" + frag + "\""));
            }
            ++checked;
        }
    }
    // Outside addresses were skipped before the count, so this is local links alone; it fails if
    // the pattern stops matching.
    EXPECT_GT(checked, 40);
}

TEST(Help, EveryPageIsReachableFromTheContentsAndTheBuildCopiesThemAll) {
    // A page is marked when it is queued, not when it is read, so pages that link to each other
    // are visited once and the walk ends.
    QSet<QString> reached{"index.html"};
    QStringList todo{"index.html"};
    while (!todo.isEmpty()) {
        const QString page = todo.takeFirst();
        for (const auto& link : linksOf(page)) {
            // path() drops the fragment, so a.html#b counts as reaching a.html.
            const QString file = QUrl(link.target).path();
            if (file.endsWith(".html") && !reached.contains(file)) {
                reached.insert(file);
                todo.push_back(file);
            }
        }
    }
    for (const auto& page : pages()) {
        EXPECT_TRUE(reached.contains(page)) << page.toStdString();
        EXPECT_EQ(readAll(kBuilt + "/" + page), readAll(kSource + "/" + page)) << page.toStdString();
    }
}

TEST(HelpViewer, OpensTheDefaultTopicAndFollowsLinksBackAndForth) {
    ui::HelpViewer viewer;
    ASSERT_TRUE(viewer.openFile(kBuilt + "/index.html"));
    auto* browser = viewer.browser();
    EXPECT_EQ(browser->documentTitle(), "Veltrix 4700 Controller Help");
    EXPECT_FALSE(viewer.backAction()->isEnabled());

    // Every link of the contents opens a page of its own title.
    for (const auto& link : linksOf("index.html")) {
        if (!link.target.endsWith(".html")) continue;
        browser->setSource(QUrl(link.target));
        SCOPED_TRACE(link.target.toStdString());
        EXPECT_FALSE(browser->documentTitle().isEmpty());
        EXPECT_NE(browser->documentTitle(), "Help not found");
        EXPECT_FALSE(browser->toPlainText().contains("cannot be found"));
    }
    // Puts the contents back as the page just before printing.html, which is where one step back
    // must then lead.
    viewer.openFile(kBuilt + "/index.html");
    browser->setSource(QUrl("printing.html"));
    EXPECT_EQ(browser->documentTitle(), "Printing");
    ASSERT_TRUE(viewer.backAction()->isEnabled());
    viewer.backAction()->trigger();
    EXPECT_EQ(browser->documentTitle(), "Veltrix 4700 Controller Help");
    ASSERT_TRUE(viewer.forwardAction()->isEnabled());
    viewer.forwardAction()->trigger();
    EXPECT_EQ(browser->documentTitle(), "Printing");
    viewer.contentsAction()->trigger();
    EXPECT_EQ(browser->documentTitle(), "Veltrix 4700 Controller Help");
}

TEST(HelpViewer, AMissingHelpFileOrPageIsReportedInTheViewer) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("JBX4700Help/index.html");
    ui::HelpViewer viewer;
    EXPECT_FALSE(viewer.openFile(missing));
    EXPECT_TRUE(viewer.browser()->toPlainText().contains(ui::missingHelpText(missing)));

    // This page exists but its link target does not, so opening succeeds and the failure comes
    // only on following the link.
    QFile page(dir.filePath("index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Start</title></head><body><a href=\"gone.html\">gone</a></body></html>");
    page.close();
    ASSERT_TRUE(viewer.openFile(dir.filePath("index.html")));
    viewer.browser()->setSource(QUrl("gone.html"));
    EXPECT_EQ(viewer.browser()->documentTitle(), "Help not found");
    EXPECT_TRUE(viewer.browser()->toPlainText().contains("gone.html"));
}

TEST(HelpViewer, ShowHelpKeepsOneWindow) {
    auto* first = ui::showHelp(kBuilt + "/index.html");
    auto* second = ui::showHelp(kBuilt + "/index.html");
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->isVisible());
    first->close();
}

}  // namespace
