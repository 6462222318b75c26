// The script grid.
#include "core/script_grid.h"

#include <QFont>
#include <algorithm>

namespace program {

// Keeps the script rows in one vector and presents them as a one-column Qt model. The setters
// refuse a row outside the grid with false, and changes a view can show are announced by
// dataChanged, an insert or remove pair, or a model reset. Command blocks exist only through the
// node flag: nodeOf and nextNodeAfter scan for a block's edges, and moveNode uses such an edge to
// carry a node with its children. The current row is a bare index beside the vector, so code that
// shortens or reorders the rows has to correct it itself.
ScriptGrid::ScriptGrid(QObject* parent) : QAbstractTableModel(parent) {}

QString ScriptGrid::TextMatrix(int row) const { return valid(row) ? rows_[size_t(row)].text : QString(); }

bool ScriptGrid::setTextMatrix(int row, const QString& text) {
    if (!valid(row)) return false;
    rows_[size_t(row)].text = text;
    changed(row, row);
    return true;
}

bool ScriptGrid::insertRow(int index, RowData row) {
    // An index equal to Rows() is accepted and appends: with 3 rows, 3 is valid and 4 is refused.
    // In an empty grid the current row stays -1 after the insert, until setRow is called.
    if (index < 0 || index > Rows()) return false;
    beginInsertRows({}, index, index);
    rows_.insert(rows_.begin() + index, std::move(row));
    endInsertRows();
    // The current row keeps its index, as the grid keeps it: a row inserted there becomes current.
    return true;
}

void ScriptGrid::appendRows(std::vector<RowData> rows) {
    // An empty list must stop here, because Qt expects a last row that is not below the first.
    // With 5 rows present and 3 added, the announced range is 5..7.
    if (rows.empty()) return;
    const int first = Rows();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

bool ScriptGrid::RemoveItem(int index) {
    if (!valid(index)) return false;
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
    // Removing row 3 of 4 while it is current leaves 3 rows, so current becomes 2; removing the
    // only row gives -1. A removal higher up keeps the index and emits nothing, although the index
    // may then stand for the following row.
    if (current_ >= Rows()) {
        current_ = Rows() - 1;
        emit currentRowChanged(current_);
    }
    return true;
}

void ScriptGrid::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
    if (current_ != -1) {
        current_ = -1;
        emit currentRowChanged(current_);
    }
}

bool ScriptGrid::setRow(int row) {
    if (!valid(row)) return false;
    // Selecting the row that is already current succeeds without a signal, so a listener that sets
    // the row again does not start a loop.
    if (row != current_) {
        current_ = row;
        emit currentRowChanged(current_);
    }
    return true;
}

bool ScriptGrid::setCellForeColor(int first, int last, const QColor& color) {
    // Both ends are checked before the first write, so a refused range leaves no row half
    // formatted.
    if (!validRange(first, last)) return false;
    for (int r = first; r <= last; ++r) rows_[size_t(r)].fore = color;
    changed(first, last);
    return true;
}

bool ScriptGrid::setCellBackColor(int first, int last, const QColor& color) {
    if (!validRange(first, last)) return false;
    for (int r = first; r <= last; ++r) rows_[size_t(r)].back = color;
    changed(first, last);
    return true;
}

bool ScriptGrid::setCellFontBold(int first, int last, bool bold) {
    if (!validRange(first, last)) return false;
    for (int r = first; r <= last; ++r) rows_[size_t(r)].bold = bold;
    changed(first, last);
    return true;
}

bool ScriptGrid::CellFontBold() const { return isBold(current_); }
bool ScriptGrid::isBold(int row) const { return valid(row) && rows_[size_t(row)].bold; }
QColor ScriptGrid::foreColor(int row) const { return valid(row) ? rows_[size_t(row)].fore : QColor(); }
QColor ScriptGrid::backColor(int row) const { return valid(row) ? rows_[size_t(row)].back : QColor(); }

bool ScriptGrid::setIsSubtotal(int row, bool node, int level) {
    if (!valid(row)) return false;
    rows_[size_t(row)].node = node;
    rows_[size_t(row)].level = level;
    changed(row, row);
    return true;
}

bool ScriptGrid::IsSubtotal(int row) const { return valid(row) && rows_[size_t(row)].node; }
int ScriptGrid::level(int row) const { return valid(row) ? rows_[size_t(row)].level : 0; }

int ScriptGrid::nodeOf(int row) const {
    if (!valid(row)) return -1;
    // The scan starts at the row itself, so a node is its own answer. Rows above the first node
    // give -1.
    for (int r = row; r >= 0; --r)
        if (rows_[size_t(r)].node) return r;
    return -1;
}

int ScriptGrid::nextNodeAfter(int row) const {
    // Returning Rows() when no node follows lets callers use the result as the exclusive end of a
    // block, including the last one.
    for (int r = row + 1; r < Rows(); ++r)
        if (rows_[size_t(r)].node) return r;
    return Rows();
}

int ScriptGrid::lastChildOf(int node) const {
    if (!IsSubtotal(node)) return -1;
    const int next = nextNodeAfter(node);
    // For a node at 2 with the next node at 6, the last child is 5. With the next node at 3 there
    // is no child and the result is -1.
    return next - 1 > node ? next - 1 : -1;
}

QString ScriptGrid::key(int node) const { return valid(node) ? rows_[size_t(node)].key : QString(); }

bool ScriptGrid::setKey(int node, const QString& key) {
    if (!valid(node)) return false;
    // No dataChanged is sent, because data() offers no role for the key.
    rows_[size_t(node)].key = key;
    return true;
}

int ScriptGrid::picture(int node) const { return valid(node) ? rows_[size_t(node)].picture : 0; }

bool ScriptGrid::setPicture(int node, int image) {
    if (!valid(node)) return false;
    rows_[size_t(node)].picture = image;
    changed(node, node);
    return true;
}

int ScriptGrid::moveNode(int node, NodeMove move) {
    if (!IsSubtotal(node)) return -1;
    std::vector<int> nodes;
    // Moves count in nodes, not rows, so the node's place among the nodes is needed first. The
    // IsSubtotal check above guarantees that the find succeeds.
    for (int r = 0; r < Rows(); ++r)
        if (rows_[size_t(r)].node) nodes.push_back(r);
    const auto it = std::find(nodes.begin(), nodes.end(), node);
    const int at = static_cast<int>(it - nodes.begin());
    const int count = static_cast<int>(nodes.size());
    int target = at;
    switch (move) {
    case NodeMove::Up: target = at - 1; break;
    case NodeMove::Down: target = at + 1; break;
    case NodeMove::First: target = 0; break;
    case NodeMove::Last: target = count - 1; break;
    }
    if (target < 0 || target >= count || target == at) return -1;

    // The blocks: each node with its child rows; rows before the first node stay in front.
    const int end = nextNodeAfter(node);
    const bool currentInside = current_ >= node && current_ < end;
    // Remembered relative to the node, so that a current child row is still the same child after
    // the move.
    const int currentOffset = current_ - node;
    std::vector<RowData> block(rows_.begin() + node, rows_.begin() + end);
    const int length = end - node;
    int destination;  // the row at which the block starts after the move
    if (target < at) {
        destination = nodes[size_t(target)];
    } else {
        // After the block of the target node, counted once the block is taken out.
        const int targetEnd = nextNodeAfter(nodes[size_t(target)]);
        // With nodes at 0, 3 and 5 in 7 rows, moving node 0 down gives targetEnd 5 and length 3,
        // so the block goes to row 2, right behind the two rows that moved up.
        destination = targetEnd - length;
    }
    beginResetModel();
    rows_.erase(rows_.begin() + node, rows_.begin() + end);
    rows_.insert(rows_.begin() + destination, block.begin(), block.end());
    endResetModel();
    if (currentInside) {
        current_ = destination + currentOffset;
        emit currentRowChanged(current_);
    } else if (current_ >= 0) {
        // The index is unchanged but is sent again, because a model reset makes a view drop its
        // current item.
        emit currentRowChanged(current_);
    }
    return destination;
}

int ScriptGrid::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows(); }
int ScriptGrid::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant ScriptGrid::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid(index.row())) return {};
    const RowData& r = rows_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return r.text;
    case Qt::FontRole:
        if (r.bold) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    // An invalid colour gives an empty variant, which leaves the view to its default colour.
    case Qt::ForegroundRole: return r.fore.isValid() ? QVariant(r.fore) : QVariant();
    case Qt::BackgroundRole: return r.back.isValid() ? QVariant(r.back) : QVariant();
    case PictureRole: return r.picture;
    default: return {};
    }
}

void ScriptGrid::changed(int first, int last) { emit dataChanged(index(first, 0), index(last, 0)); }

}  // namespace program
