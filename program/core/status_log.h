// The status log: the program's one list of status lines (shown by the status window's list). Every line
// the program reports goes through AddStatus, which keeps the log at no more than 30001 lines: when more
// than 30000 are held, the next line empties the log first. Reading a status file appends its lines
// without that rule (appendLines). A Qt list model, so that a view shows it without copying it.
//
// The lines live in one character buffer with a 32-bit end offset per line, so that adding a line allocates
// nothing once the buffers have grown, and a file of many short lines costs little more than its text.
// Emptying the log gives back what it grew beyond its first room.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace program {

struct TextFile;

class StatusLog : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxLinesBeforeClear = 30000;

    explicit StatusLog(QObject* parent = nullptr);

    void AddStatus(const std::string& text);
    void AddStatus(const QString& text);
    void ClearStatus();
    // Append lines as they stand (opening a status file); no line bound applies. False, with nothing
    // added, when the log cannot hold that much text.
    bool appendLines(const std::vector<QString>& lines);
    bool appendLines(const TextFile& file);  // the lines of a file read whole
    static constexpr size_t kMaxChars = UINT32_MAX;  // what the 32-bit offsets reach

    int lineCount() const { return static_cast<int>(ends_.size()); }
    QString line(int index) const;
    std::vector<QString> lines() const;
    std::vector<std::string> linesUtf8() const;  // for tests and the print layout

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void append(QStringView text);
    void releaseRoom();
    std::vector<char16_t> text_;
    std::vector<uint32_t> ends_;  // where each line ends in text_
};

}  // namespace program
