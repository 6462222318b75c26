// The busy pointer: the application's override cursor, the installed implementation and the recorder.
#include "ui/pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace ui {

namespace {
ServiceSlot<BusyPointer, DefaultBusyPointer>& slot() {
    static ServiceSlot<BusyPointer, DefaultBusyPointer> s;
    return s;
}
}  // namespace

void DefaultBusyPointer::setBusy(bool busy) {
    // Qt stacks override cursors, so repeated calls with the same value must not push or pop
    // twice: two trues and one false leave none. Without a GUI application busy_ stays unchanged,
    // so no later call pops a cursor never pushed.
    if (busy == busy_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    busy_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

DefaultPointerWhileModal::DefaultPointerWhileModal() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const QCursor* shown = QGuiApplication::overrideCursor();
    // With an arrow already showing, nothing is saved. In nested modal runs only the outermost
    // therefore restores the busy shape.
    if (!shown || shown->shape() == Qt::ArrowCursor) return;
    // Changed in place, not stacked, so that busy work ending meanwhile still removes its pointer.
    busyShape_ = shown->shape();
    QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
}

DefaultPointerWhileModal::~DefaultPointerWhileModal() {
    if (busyShape_ < 0) return;
    const QCursor* shown = QGuiApplication::overrideCursor();
    // If the busy work ended during the modal run, its cursor is gone and must not be brought
    // back.
    if (shown && shown->shape() == Qt::ArrowCursor) QGuiApplication::changeOverrideCursor(Qt::CursorShape(busyShape_));
}

std::shared_ptr<BusyPointer> setBusyPointer(std::shared_ptr<BusyPointer> pointer) {
    return slot().exchange(std::move(pointer));
}

std::shared_ptr<BusyPointer> busyPointer() { return slot().get(); }

// Logs repeated values too, which the default pointer ignores.
void PointerRecorder::setBusy(bool busy) {
    std::lock_guard lock(mutex_);
    changes_.push_back(busy);
}

bool PointerRecorder::busy() const {
    std::lock_guard lock(mutex_);
    return !changes_.empty() && changes_.back();
}

std::vector<bool> PointerRecorder::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

}  // namespace ui
