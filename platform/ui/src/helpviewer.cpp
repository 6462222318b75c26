// The help viewer over QTextBrowser.
#include "ui/helpviewer.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QToolBar>
#include <QVBoxLayout>

namespace ui {

// Returns plain text; a caller putting it into HTML must escape it, as missingPage does.
QString missingHelpText(const QString& path) {
    return QStringLiteral("The help file %1 cannot be found. Reinstall the program to restore its help.")
        .arg(QDir::toNativeSeparators(path));
}

namespace {

QString missingPage(const QString& path) {
    return QStringLiteral("<html><head><title>Help not found</title></head><body><h2>Help not found</h2><p>%1</p>"
                          "</body></html>")
        .arg(missingHelpText(path).toHtmlEscaped());
}

}  // namespace

// Replaces only HTML that fails to load, so a broken link inside the help shows the explanatory
// page. Missing images and style sheets keep Qt's own result.
QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    QVariant resource = QTextBrowser::loadResource(type, name);
    if (type == QTextDocument::HtmlResource && !resource.isValid()) return missingPage(name.toLocalFile());
    return resource;
}

HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Veltrix 4700 Help"));
    resize(760, 600);
    auto* bar = new QToolBar(this);
    back_ = bar->addAction(QStringLiteral("Back"));
    forward_ = bar->addAction(QStringLiteral("Forward"));
    contents_ = bar->addAction(QStringLiteral("Contents"));
    back_->setShortcut(QKeySequence::Back);
    forward_->setShortcut(QKeySequence::Forward);
    browser_ = new HelpBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(browser_);
    // Both start disabled because the history is empty; the availability signals below switch them
    // afterwards.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
    // Reads file_ at the click, so Contents leads to the file opened last, not the one open at
    // construction.
    connect(contents_, &QAction::triggered, this, [this] { openFile(file_); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Veltrix 4700 Help")
                                       : QStringLiteral("Veltrix 4700 Help - ") + title);
    });
}

// Returns false after showing the missing page. The path is stored before the check, so Contents
// tries it again and succeeds once the file exists.
bool HelpViewer::openFile(const QString& path) {
    file_ = path;
    const QFileInfo info(path);
    if (!info.isFile()) {
        browser_->setHtml(missingPage(path));
        // setHtml does not change the source, so sourceChanged does not fire and the title must be
        // reset here.
        setWindowTitle(QStringLiteral("Veltrix 4700 Help"));
        return false;
    }
    browser_->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    return true;
}

HelpViewer* showHelp(const QString& path) {
    // The pointer becomes null when the window is deleted on closing, so the next call builds a
    // new one. Until then calls reuse the same window. Callers must not keep the returned pointer
    // past its closing.
    static QPointer<HelpViewer> viewer;
    if (!viewer) {
        viewer = new HelpViewer;
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    viewer->openFile(path);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

// The qualification is needed because this member's name hides the free function.
void HelpViewerLauncher::showHelp(const std::string& path) { ui::showHelp(QString::fromStdString(path)); }

}  // namespace ui
