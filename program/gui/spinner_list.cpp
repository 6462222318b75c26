// SpinnerList.
#include "gui/spinner_list.h"

#include <QScrollBar>

namespace program {

SpinnerList::SpinnerList(const QStringList& lines, QWidget* parent) : QListWidget(parent) {
    addItems(lines);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An empty list has no row to measure and sizeHintForRow gives -1, so the font's height stands
    // in.
    const int line = sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height() + 2;
    setFixedHeight(line + 2 * frameWidth());
    setFixedWidth(90);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SpinnerList::scrolled);
}

// With ScrollPerItem the bar counts rows, not pixels, so its value is the row index.
int SpinnerList::topLine() const { return verticalScrollBar()->value(); }

// An empty list has no item there and gives an empty string.
QString SpinnerList::topText() const {
    const auto* it = item(topLine());
    return it ? it->text() : QString();
}

void SpinnerList::scrollToLine(int line) { verticalScrollBar()->setValue(line); }

}  // namespace program
