// Opening the help file: the desktop's handler, the installed implementation and the recorder.
#include "ui/helplauncher.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "ui/messagebox.h"

namespace ui {

namespace {
ServiceSlot<HelpLauncher, DefaultHelpLauncher>& slot() {
    static ServiceSlot<HelpLauncher, DefaultHelpLauncher> s;
    return s;
}
}  // namespace

// The file test comes first, so a missing path or a folder is never passed to the desktop. Both
// failures end in the same message box. The absolute path makes a relative one independent of the
// handler's working folder.
void DefaultHelpLauncher::showHelp(const std::string& path) {
    const QFileInfo file(QString::fromStdString(path));
    if (!file.isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath())))
        MessageBox("Cannot open the help file " + path, "Help", MB_OK | MB_ICONEXCLAMATION);
}

std::shared_ptr<HelpLauncher> setHelpLauncher(std::shared_ptr<HelpLauncher> launcher) {
    return slot().exchange(std::move(launcher));
}

std::shared_ptr<HelpLauncher> helpLauncher() { return slot().get(); }

// Stores the path as given, without checking that it exists.
void HelpRecorder::showHelp(const std::string& path) {
    std::lock_guard lock(mutex_);
    shown_.push_back(path);
}

std::vector<std::string> HelpRecorder::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

}  // namespace ui
