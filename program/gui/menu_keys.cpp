// Menu shortcuts before the boxes.
#include "gui/menu_keys.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace program {

MenuKeysFirst::MenuKeysFirst(QWidget* window, std::vector<QAction*> actions)
    : QObject(window), window_(window), actions_(std::move(actions)) {
    // The override request goes to the focused widget and its parents, so one filter sees them all.
    QCoreApplication::instance()->installEventFilter(this);
}

bool MenuKeysFirst::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
    if (static_cast<QWidget*>(watched)->window() != window_) return false;
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* action : actions_) {
        // A disabled item leaves its key to the box, as its shortcut would not act anyway.
        if (action->isEnabled() && action->shortcut() == pressed) {
            event->ignore();  // not overridden: the shortcut runs
            return true;
        }
    }
    return false;
}

}  // namespace program
