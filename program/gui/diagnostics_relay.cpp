// Diagnostic lines into the status log.
#include "gui/diagnostics_relay.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include "core/status_log.h"
#include "diagnostics/diagnostics.h"

namespace program {

// A QObject of the window's thread that the queued lines are delivered to; it outlives every copy of the
// sink that a saying thread may still hold, and it forgets the log when the window goes.
struct DiagnosticsRelay::Target {
    QObject context;
    QPointer<StatusLog> log;
};

DiagnosticsRelay::DiagnosticsRelay(StatusLog& log) {
    target_ = std::shared_ptr<Target>(new Target, [](Target* t) {
        // Deleted on its own thread, whichever thread lets go of it last.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == t->context.thread())
            delete t;
        else
            QMetaObject::invokeMethod(app, [t] { delete t; }, Qt::QueuedConnection);
    });
    target_->log = &log;
    std::weak_ptr<Target> weak = target_;
    previous_ = diagnostics::setSink([weak](const std::string& line) {
        const auto target = weak.lock();
        if (!target) return;
        QMetaObject::invokeMethod(&target->context, [target, line] {
            if (target->log) target->log->AddStatus(line);
        }, Qt::QueuedConnection);
    });
}

DiagnosticsRelay::~DiagnosticsRelay() {
    diagnostics::setSink(std::move(previous_));
    target_->log = nullptr;
}

}  // namespace program
