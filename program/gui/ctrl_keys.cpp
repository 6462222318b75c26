// Ctrl keys of the child windows.
#include "gui/ctrl_keys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace program {

void installCtrlKeys(QWidget* window, std::function<void(char key)> handler) {
    for (const char key : {'N', 'O', 'P', 'S'}) {
        // Qt's key codes for letters equal their upper-case ASCII codes, so the character converts
        // directly.
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(key)), window);
        // The shortcut works only while the window or one of its children has the focus.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, [handler, key] { handler(key); });
    }
}

}  // namespace program
