// The main window's menu shortcuts come before its text boxes: a box would otherwise take Ctrl+X, Ctrl+A
// and Ctrl+V as Cut, Select All and Paste, and Exit, Attach Device and Verify Firmware would not act.
#pragma once

#include <QObject>

#include <vector>

class QAction;
class QWidget;

namespace program {

class MenuKeysFirst : public QObject {
public:
    // Watches the application's events for the widgets inside `window`; lives as long as the window.
    MenuKeysFirst(QWidget* window, std::vector<QAction*> actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::vector<QAction*> actions_;
};

}  // namespace program
