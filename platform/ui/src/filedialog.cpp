// The common file dialog: filter parsing, the Qt dialog, the installed implementation and the recorder.
#include "ui/filedialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

#include "ui/pointer.h"

namespace ui {

namespace {

ServiceSlot<FileDialogs, DefaultFileDialogs>& slot() {
    static ServiceSlot<FileDialogs, DefaultFileDialogs> s;
    return s;
}

// Keeps empty parts, so n bars give n + 1 parts: "A|*.a|" yields "A", "*.a" and an empty string.
std::vector<std::string> splitBars(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

// Trims each pattern and drops blank ones: "*.bmp; *.dib;" gives "*.bmp" and "*.dib".
QStringList patternsOf(const FilterEntry& entry) {
    QStringList patterns;
    for (const QString& p : QString::fromStdString(entry.patterns).split(';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) patterns << p.trimmed();
    return patterns;
}

// The patterns Qt's dialog reads from a filter: the words inside its closing parentheses, or else all
// its words.
QStringList patternsQtReads(const QString& filter) {
    // The character class excludes parentheses, so only the last pair, ending the text, is
    // captured. Built once and reused.
    static const QRegularExpression named(
        QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
    const QRegularExpressionMatch m = named.match(filter);
    return (m.hasMatch() ? m.captured(2) : filter).split(' ', Qt::SkipEmptyParts);
}

// The filter's text as it stands when it already names its patterns ("Bitmaps (*.bmp)", "*.txt");
// otherwise the text with its patterns after it, which Qt needs to filter by them.
QString qtFilterOf(const FilterEntry& entry) {
    const QString text = QString::fromStdString(entry.text);
    const QStringList patterns = patternsOf(entry);
    // The lists must match in order and number. "Bitmaps (*.bmp;*.dib)" reads as one word because
    // Qt splits at spaces, so with two patterns it becomes "Bitmaps (*.bmp;*.dib) (*.bmp *.dib)".
    if (patternsQtReads(text) == patterns) return text;
    return text + " (" + patterns.join(' ') + ")";
}

// Translates the request into dialog settings, runs the dialog modally and translates the choice
// back. It needs a QApplication, which DefaultFileDialogs::show checks first.
FileDialogAnswer showQtDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    const bool open = request.kind == FileDialogKind::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so the prompt must be switched off when the flag is
    // absent.
    if (!(request.flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));

    const auto entries = parseFilter(request.filter);
    QStringList filters;
    for (const auto& e : entries) filters << qtFilterOf(e);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The request counts filters from 1. Zero, negative or too large an index selects the
        // first.
        const int index = request.filterIndex >= 1 && request.filterIndex <= filters.size() ? request.filterIndex : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    std::string ext = request.defaultExt;
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    if (!ext.empty()) dialog.setDefaultSuffix(QString::fromStdString(ext));

    const QFileInfo initial(QString::fromStdString(request.fileName));
    const bool wildcard = initial.fileName().contains('*') || initial.fileName().contains('?');
    if (!request.fileName.empty()) {
        // A bare name has the path "." and leaves the folder to the dialog. "./a.txt" has that
        // path too, so the search for a slash is what lets it set the folder.
        if (initial.path() != "." || request.fileName.find('/') != std::string::npos)
            dialog.setDirectory(initial.absolutePath());
        // A wildcard name sets the folder only: the filters stay those of the request, each shown once.
        if (!wildcard) dialog.selectFile(initial.fileName());
    }

    FileDialogAnswer answer;
    // Shows the arrow in place of a busy pointer until this function returns.
    DefaultPointerWhileModal pointer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
    answer.cancelled = false;
    answer.fileName = dialog.selectedFiles().front().toStdString();
    // Maps the chosen filter text back to a 1-based index. Identical filter texts report the first
    // one's position, and no match, as with an empty filter list, reports 1.
    const int chosen = filters.indexOf(dialog.selectedNameFilter());
    answer.filterIndex = chosen >= 0 ? chosen + 1 : 1;
    return answer;
}

}  // namespace

std::vector<FilterEntry> parseFilter(const std::string& filter) {
    std::vector<FilterEntry> entries;
    if (filter.empty()) return entries;
    const auto parts = splitBars(filter);
    // Takes parts in pairs of text and patterns. An unpaired last part is dropped, so "A|*.a|"
    // gives one entry.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
    return entries;
}

FileDialogAnswer DefaultFileDialogs::show(const FileDialogRequest& request) {
    // The cast also fails for a core or GUI-only application, as QFileDialog is a widget and needs
    // a QApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "no file dialog without a user interface: %s\n", request.title.c_str());
        return {};
    }
    return showQtDialog(request);
}

std::shared_ptr<FileDialogs> setFileDialogs(std::shared_ptr<FileDialogs> dialogs) {
    return slot().exchange(std::move(dialogs));
}

std::shared_ptr<FileDialogs> fileDialogs() { return slot().get(); }

// Logs the request, then consumes at most one queued answer, in queue order. An empty queue and a
// queued cancel both return the untouched answer.
FileDialogAnswer FileDialogRecorder::show(const FileDialogRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    FileDialogAnswer answer;
    if (answers_.empty() || !answers_.front()) {
        if (!answers_.empty()) answers_.pop_front();
        return answer;
    }
    answer.cancelled = false;
    answer.fileName = answers_.front()->fileName;
    // A choice queued without a filter index echoes the request's own.
    answer.filterIndex = answers_.front()->filterIndex.value_or(request.filterIndex);
    answers_.pop_front();
    return answer;
}

void FileDialogRecorder::queueFile(const std::string& fileName, std::optional<int> filterIndex) {
    std::lock_guard lock(mutex_);
    answers_.push_back(Choice{fileName, filterIndex});
}

// An empty optional marks the cancel, so it takes its turn among the queued files.
void FileDialogRecorder::queueCancel() {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::nullopt);
}

std::vector<FileDialogRequest> FileDialogRecorder::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Forgets the requests only; queued answers remain for later calls.
void FileDialogRecorder::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace ui
