// The status log and its bound.
#include "core/status_log.h"

#include <climits>

#include "core/text_file.h"

namespace program {

namespace {

// Room for a full log of ordinary lines, so that reaching the bound never copies the log.
constexpr size_t kFirstLines = StatusLog::kMaxLinesBeforeClear + 1;
constexpr size_t kFirstChars = kFirstLines * 64;

}  // namespace

StatusLog::StatusLog(QObject* parent) : QAbstractListModel(parent) { releaseRoom(); }

void StatusLog::releaseRoom() {
    if (text_.capacity() > kFirstChars) std::vector<char16_t>().swap(text_);
    if (ends_.capacity() > kFirstLines) std::vector<uint32_t>().swap(ends_);
    ends_.reserve(kFirstLines);
    text_.reserve(kFirstChars);
}

void StatusLog::append(QStringView text) {
    const auto* chars = reinterpret_cast<const char16_t*>(text.data());
    text_.insert(text_.end(), chars, chars + text.size());
    ends_.push_back(static_cast<uint32_t>(text_.size()));
}

QString StatusLog::line(int index) const {
    const size_t i = static_cast<size_t>(index);
    const size_t start = i == 0 ? 0 : ends_.at(i - 1);
    return QString(reinterpret_cast<const QChar*>(text_.data() + start), qsizetype(ends_.at(i) - start));
}

void StatusLog::AddStatus(const std::string& text) { AddStatus(QString::fromStdString(text)); }

void StatusLog::AddStatus(const QString& text) {
    // A line the offsets cannot reach empties the log as the line bound does.
    if (lineCount() > kMaxLinesBeforeClear || text_.size() + size_t(text.size()) > kMaxChars) ClearStatus();
    if (size_t(text.size()) > kMaxChars) return;
    const int row = lineCount();
    beginInsertRows({}, row, row);
    append(text);
    endInsertRows();
}

void StatusLog::ClearStatus() {
    if (ends_.empty()) return;
    beginResetModel();
    text_.clear();
    ends_.clear();
    // The first room stays, so that an ordinary log never allocates again; what a large file or long
    // lines grew goes back.
    releaseRoom();
    endResetModel();
}

bool StatusLog::appendLines(const std::vector<QString>& lines) {
    if (lines.empty()) return true;
    size_t chars = text_.size();
    for (const QString& l : lines) chars += size_t(l.size());
    if (chars > kMaxChars || ends_.size() + lines.size() > size_t(INT_MAX)) return false;
    const int first = lineCount();
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    for (const QString& l : lines) append(l);
    endInsertRows();
    return true;
}

bool StatusLog::appendLines(const TextFile& file) {
    if (file.lines == 0) return true;
    const size_t chars = text_.size() + static_cast<size_t>(file.lineChars);
    const size_t count = ends_.size() + static_cast<size_t>(file.lines);
    if (chars > kMaxChars || count > size_t(INT_MAX)) return false;
    // Exactly the room the file needs: growing by doubling would hold up to twice that.
    text_.reserve(chars);
    ends_.reserve(count);
    const int first = lineCount();
    beginInsertRows({}, first, static_cast<int>(count) - 1);
    file.forEachLine([this](QStringView line) { append(line); });
    endInsertRows();
    return true;
}

std::vector<QString> StatusLog::lines() const {
    std::vector<QString> out;
    out.reserve(ends_.size());
    for (int i = 0; i < lineCount(); ++i) out.push_back(line(i));
    return out;
}

std::vector<std::string> StatusLog::linesUtf8() const {
    std::vector<std::string> out;
    out.reserve(ends_.size());
    for (int i = 0; i < lineCount(); ++i) out.push_back(line(i).toStdString());
    return out;
}

int StatusLog::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lineCount(); }

QVariant StatusLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lineCount()) return {};
    if (role == Qt::DisplayRole) return line(index.row());
    return {};
}

}  // namespace program
