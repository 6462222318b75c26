// The status log and its bound.
#include "core/status_log.h"

namespace program {

StatusLog::StatusLog(QObject* parent) : QAbstractListModel(parent) {
    // Room for a full log of ordinary lines, so that reaching the bound never copies the log.
    ends_.reserve(kMaxLinesBeforeClear + 1);
    text_.reserve(size_t(kMaxLinesBeforeClear + 1) * 64);
}

void StatusLog::append(const QString& text) {
    const auto* chars = reinterpret_cast<const char16_t*>(text.constData());
    text_.insert(text_.end(), chars, chars + text.size());
    ends_.push_back(text_.size());
}

QString StatusLog::line(int index) const {
    const size_t i = static_cast<size_t>(index);
    const size_t start = i == 0 ? 0 : ends_.at(i - 1);
    return QString(reinterpret_cast<const QChar*>(text_.data() + start), qsizetype(ends_.at(i) - start));
}

void StatusLog::AddStatus(const std::string& text) { AddStatus(QString::fromStdString(text)); }

void StatusLog::AddStatus(const QString& text) {
    if (lineCount() > kMaxLinesBeforeClear) ClearStatus();
    const int row = lineCount();
    beginInsertRows({}, row, row);
    append(text);
    endInsertRows();
}

void StatusLog::ClearStatus() {
    if (ends_.empty()) return;
    beginResetModel();
    text_.clear();  // the buffers keep their room
    ends_.clear();
    endResetModel();
}

void StatusLog::appendLines(const std::vector<QString>& lines) {
    if (lines.empty()) return;
    const int first = lineCount();
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    for (const QString& l : lines) append(l);
    endInsertRows();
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
