// The status window.
#include "gui/frm_status.h"

#include <QListView>
#include <QScrollBar>

#include "core/status_log.h"
#include "gui/ctrl_keys.h"
#include "gui/frame_pacer.h"

namespace program {

// The log's lines as the list shows them: the rows it has been told of, brought up to the log at the pace
// of the display. Between two updates it answers for the rows it has told of from the log as it stands.
class ShownStatusLog : public QAbstractListModel {
public:
    ShownStatusLog(StatusLog& log, QListView& view)
        : QAbstractListModel(&view), log_(log), view_(view), pacer_([this] { update(); }, this) {
        connect(&log, &QAbstractItemModel::rowsInserted, this, [this] { pacer_.request(); });
        connect(&log, &QAbstractItemModel::modelReset, this, [this] {
            emptied_ = true;
            pacer_.request();
        });
        rows_ = log.lineCount();
    }

    void flush() { pacer_.flush(); }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= log_.lineCount()) return {};
        return log_.line(index.row());
    }

private:
    void update() {
        // The list follows the newest line unless the user has scrolled away from it.
        const QScrollBar* bar = view_.verticalScrollBar();
        const bool follow = bar->value() == bar->maximum();
        const int rows = log_.lineCount();
        if (emptied_ || rows < rows_) {
            beginResetModel();
            rows_ = rows;
            emptied_ = false;
            endResetModel();
        } else if (rows > rows_) {
            beginInsertRows({}, rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        }
        if (follow) view_.scrollToBottom();
    }

    StatusLog& log_;
    QListView& view_;
    FramePacer pacer_;
    int rows_ = 0;
    bool emptied_ = false;  // the log was emptied since the list last heard of it
};

frmStatus::frmStatus(const ProgramState& state, StatusLog& log, QWidget* parent)
    : ChildWindow(state, "Status", false, parent) {
    setObjectName("frmStatus");
    lstStatus_ = new QListView(this);
    lstStatus_->setObjectName("lstStatus");
    // One row height for every line keeps a long log cheap to show.
    lstStatus_->setUniformItemSizes(true);
    lstStatus_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    shown_ = new ShownStatusLog(log, *lstStatus_);
    lstStatus_->setModel(shown_);
    setWidget(lstStatus_);
    installCtrlKeys(this, [this](char key) { emit ctrlKey(key); });
}

frmStatus::~frmStatus() = default;

void frmStatus::showLastLine() {
    shown_->flush();
    lstStatus_->scrollToBottom();
}

}  // namespace program
