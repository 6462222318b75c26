/*
 * Binds an execution engine to a session: construction installs this object as the session's
 * handler, and destruction shuts the engine down before withdrawing it.
 */
#include "core/session_execution.h"

namespace program {

SessionExecution::SessionExecution(Session& session)
    : QObject(&session),
      session_(session),
      control_(session.control()),
      engine_(control_, session.status(), session.script().grid(), session.state(), session.runSettings(), *this) {
    // The session announces its end before it deletes its children, this one among them.
    connect(&session, &QObject::destroyed, this, [this] { sessionGone_ = true; }, Qt::DirectConnection);
    session_.setExecutionHandler(this);
}

SessionExecution::~SessionExecution() {
    engine_.shutdown();
    // Withdraws only itself: a handler that has since taken its place stays installed, and a
    // session already being destroyed is not called.
    if (!sessionGone_ && session_.executionHandler() == this) session_.setExecutionHandler(nullptr);
}

void SessionExecution::messageBox(const QString& text, const QString& caption, uint32_t style) {
    session_.ui().messageBox(text.toStdString(), caption.toStdString(), style);
}

}  // namespace program
