// The program's help viewer: HTML pages in a text browser with links, back, forward and the contents
// page. A help file or page that cannot be found is reported in the viewer itself.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include "ui/helplauncher.h"

class QAction;

namespace ui {

class HelpBrowser : public QTextBrowser {
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int type, const QUrl& name) override;
};

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    // Shows the file's default topic (the file itself). False, with the reason shown, when it is missing.
    bool openFile(const QString& path);
    QTextBrowser* browser() const { return browser_; }
    QAction* backAction() const { return back_; }
    QAction* forwardAction() const { return forward_; }
    QAction* contentsAction() const { return contents_; }
    QString helpFile() const { return file_; }

private:
    HelpBrowser* browser_;
    QAction* back_;
    QAction* forward_;
    QAction* contents_;
    QString file_;
};

// The process's one help window, created on first use, shown with `path`'s default topic and raised.
HelpViewer* showHelp(const QString& path);

// The help launcher of a program with this viewer.
class HelpViewerLauncher : public HelpLauncher {
public:
    void showHelp(const std::string& path) override;
};

// The text the viewer shows for a help file or page that cannot be found.
QString missingHelpText(const QString& path);

}  // namespace ui
