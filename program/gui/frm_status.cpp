// The status window.
#include "gui/frm_status.h"

#include <QListView>

#include "core/status_log.h"
#include "gui/ctrl_keys.h"

namespace program {

frmStatus::frmStatus(const ProgramState& state, StatusLog& log, QWidget* parent)
    : ChildWindow(state, "Status", false, parent) {
    setObjectName("frmStatus");
    lstStatus_ = new QListView(this);
    lstStatus_->setObjectName("lstStatus");
    // One row height for every line keeps a long log cheap to show.
    lstStatus_->setUniformItemSizes(true);
    lstStatus_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstStatus_->setModel(&log);
    setWidget(lstStatus_);
    installCtrlKeys(this, [this](char key) { emit ctrlKey(key); });
}

}  // namespace program
