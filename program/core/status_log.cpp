// The status log and its bound.
#include "core/status_log.h"

namespace program {

StatusLog::StatusLog(QObject* parent) : QAbstractListModel(parent) {}

void StatusLog::AddStatus(const std::string& text) { AddStatus(QString::fromStdString(text)); }

void StatusLog::AddStatus(const QString& text) {
    if (lineCount() > kMaxLinesBeforeClear) ClearStatus();
    const int row = lineCount();
    beginInsertRows({}, row, row);
    lines_.push_back(text);
    endInsertRows();
}

void StatusLog::ClearStatus() {
    if (lines_.empty()) return;
    beginResetModel();
    lines_.clear();
    endResetModel();
}

void StatusLog::appendLines(std::vector<QString> lines) {
    if (lines.empty()) return;
    const int first = lineCount();
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    endInsertRows();
}

std::vector<std::string> StatusLog::linesUtf8() const {
    std::vector<std::string> out;
    out.reserve(lines_.size());
    for (const auto& l : lines_) out.push_back(l.toStdString());
    return out;
}

int StatusLog::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : lineCount(); }

QVariant StatusLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lineCount()) return {};
    if (role == Qt::DisplayRole) return lines_[static_cast<size_t>(index.row())];
    return {};
}

}  // namespace program
