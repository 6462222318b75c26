// The script grid: the outline grid that holds the script rows, with exactly the facilities the script
// window relies on: rows of one column, text per cell, per-row text colour, bold font and background,
// outline nodes (a level, a key and a picture) with their child rows, node moves that carry the child
// rows along, and a current row. A Qt model, so the script window's view shows it as it stands.
//
// Rows are 0-based. A node's child rows are the plain rows after it up to the next node. The picture is
// an image index of the main window's image list (0 for none), given in PictureRole; the view draws it.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <vector>

namespace program {

class ScriptGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class NodeMove { Up, Down, First, Last };
    // One row with its formats.
    struct RowData {
        RowData() = default;
        explicit RowData(QString t) : text(std::move(t)) {}
        QString text;
        bool bold = false;
        QColor fore;  // invalid: the default text colour
        QColor back;  // invalid: the default background
        bool node = false;
        int level = 0;
        QString key;
        int picture = 0;
    };
    static constexpr int PictureRole = Qt::UserRole + 1;  // the row's image index

    explicit ScriptGrid(QObject* parent = nullptr);

    int Rows() const { return static_cast<int>(rows_.size()); }
    int Cols() const { return 1; }

    // Cell text (one column). Out of range: "" for reading, false for writing.
    QString TextMatrix(int row) const;
    bool setTextMatrix(int row, const QString& text);

    // Inserts a row with `text` at `index` (0..Rows()); false when outside. Rows at and below move down.
    bool AddItem(const QString& text, int index) { return insertRow(index, RowData(text)); }
    void AddItem(const QString& text) { AddItem(text, Rows()); }
    // The same with the row's formats.
    bool insertRow(int index, RowData row);
    // Appends rows after the last one in one step (reading a file): the current row is not changed.
    void appendRows(std::vector<RowData> rows);
    bool RemoveItem(int index);
    void Clear();  // every row with its formats, keys and pictures; the current row becomes -1

    // The current row, -1 in an empty grid. Setting a row outside the grid is refused (false). Inserting or
    // removing rows keeps its index (a removal past the end moves it to the last row).
    int Row() const { return current_; }
    bool setRow(int row);

    // Formats over the rows first..last (the grid's only column).
    bool setCellForeColor(int first, int last, const QColor& color);
    bool setCellBackColor(int first, int last, const QColor& color);
    bool setCellFontBold(int first, int last, bool bold);
    bool CellFontBold() const;  // the bold state of the current cell (false when there is none)
    bool isBold(int row) const;
    QColor foreColor(int row) const;
    QColor backColor(int row) const;

    // Outline.
    bool setIsSubtotal(int row, bool node, int level = 0);  // marks the row as a node at `level`
    bool IsSubtotal(int row) const;
    int level(int row) const;
    // The node of a row: the row itself if it is a node, else the nearest node above; -1 when none.
    int nodeOf(int row) const;
    // The last child row of a node, or -1 when it has none (or `node` is no node).
    int lastChildOf(int node) const;
    QString key(int node) const;
    bool setKey(int node, const QString& key);
    int picture(int node) const;  // image index, 0 for none
    bool setPicture(int node, int image);
    // Moves a node with its child rows one place up or down among the nodes, or to the first or last
    // place; returns the node's new row, or -1 when the move cannot be made (nothing changes then).
    int moveNode(int node, NodeMove move);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void currentRowChanged(int row);

private:
    bool valid(int row) const { return row >= 0 && row < Rows(); }
    bool validRange(int first, int last) const { return valid(first) && valid(last) && first <= last; }
    void changed(int first, int last);
    int nextNodeAfter(int row) const;  // first node below `row`, or Rows()
    std::vector<RowData> rows_;
    int current_ = -1;
};

}  // namespace program
