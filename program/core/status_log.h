// The status log: the program's one list of status lines (shown by the status window's list). Every line
// the program reports goes through AddStatus, which keeps the log at no more than 30001 lines: when more
// than 30000 are held, the next line empties the log first. Reading a status file appends its lines
// without that rule (appendLines). A Qt list model, so that a view shows it without copying it.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <string>
#include <vector>

namespace program {

class StatusLog : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxLinesBeforeClear = 30000;

    explicit StatusLog(QObject* parent = nullptr);

    void AddStatus(const std::string& text);
    void AddStatus(const QString& text);
    void ClearStatus();
    // Appends lines as they stand (opening a status file); no bound applies.
    void appendLines(std::vector<QString> lines);

    int lineCount() const { return static_cast<int>(lines_.size()); }
    const QString& line(int index) const { return lines_.at(static_cast<size_t>(index)); }
    const std::vector<QString>& lines() const { return lines_; }
    std::vector<std::string> linesUtf8() const;  // for tests and the print layout

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<QString> lines_;
};

}  // namespace program
