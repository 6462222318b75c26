// A list box one line high used as a spinner: its scroll arrows step from line to line, and the line at
// its top is the line selected (the ..._Scroll handlers of the small dialogs).
#pragma once

#include <QListWidget>

namespace program {

class SpinnerList : public QListWidget {
    Q_OBJECT
public:
    SpinnerList(const QStringList& lines, QWidget* parent = nullptr);
    int topLine() const;
    QString topText() const;
    // Scrolls so that `line` is at the top (as the user's arrows would).
    void scrollToLine(int line);

signals:
    void scrolled();  // the list moved to another line; the handler selects the line now at the top
};

}  // namespace program
