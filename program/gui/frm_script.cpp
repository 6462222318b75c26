// The script window.
#include "gui/frm_script.h"

#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>

#include "core/script_document.h"
#include "gui/action_table.h"
#include "gui/ctrl_keys.h"

namespace program {

namespace {

// A node's picture is an index into the main window's image list; the row shows that image.
class GridPictureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Image 0 means no picture. A node without picture data also gives 0, because an empty
        // variant converts to 0, so its row shows text only.
        if (const int image = index.data(ScriptGrid::PictureRole).toInt()) {
            // The style draws the icon only when this feature is set.
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = imageListIcon(image);
            option->decorationSize = QSize(16, 16);
        }
    }
};

// One editing button. The index is both the number passed to the script's click handler and the
// button's place in buttons_; the left edge is in twips. SP_CustomBase stands for a button without
// a picture.
struct ButtonSpec {
    int index;
    const char* face;  // "" for a picture
    QStyle::StandardPixmap picture;
    const char* tooltip;
    int left;
};

// In tab order: INS, up, down, First, Last, Del.
constexpr ButtonSpec kButtons[] = {
    {5, "&INS", QStyle::SP_CustomBase, "Insert Command", 240},
    {0, "", QStyle::SP_ArrowUp, "Move Command Up", 1080},
    {1, "", QStyle::SP_ArrowDown, "Move command down", 1920},
    {2, "&First", QStyle::SP_CustomBase, "First Command", 2760},
    {3, "&Last", QStyle::SP_CustomBase, "Last Command", 3600},
    {4, "&Del", QStyle::SP_CustomBase, "Delete Command", 4440},
};

}  // namespace

frmScript::frmScript(const ProgramState& state, ScriptDocument& script, QWidget* parent)
    : ChildWindow(state, "Script", false, parent), script_(script) {
    setObjectName("frmScript");
    body_ = new QWidget(this);
    setWidget(body_);
    // Resize events of the body are delivered to the body, not to this window, so the filter is
    // what lets Form_Resize follow them.
    body_->installEventFilter(this);

    QWidget* previous = nullptr;
    // The table runs in tab order while storage goes by index: INS is made first but lands in
    // buttons_[5].
    for (const auto& spec : kButtons) {
        auto* b = new QPushButton(QString::fromUtf8(spec.face), body_);
        b->setObjectName(QString("cmdGridControls_%1").arg(spec.index));
        if (spec.picture != QStyle::SP_CustomBase) b->setIcon(style()->standardIcon(spec.picture));
        b->setToolTip(spec.tooltip);
        // Buttons are 615 twips wide and start 840 apart, which leaves a gap of 225 twips, or 15
        // pixels.
        b->setGeometry(twipsRect(spec.left, 120, 615, 255));
        const auto index = static_cast<GridControl>(spec.index);
        connect(b, &QPushButton::clicked, this, [this, index] { script_.cmdGridControls_Click(index); });
        // Links each button to the one made before it, so the order of the table becomes the focus
        // order.
        if (previous) setTabOrder(previous, b);
        previous = b;
        buttons_[size_t(spec.index)] = b;
    }

    frame_ = new QFrame(body_);
    frame_->setObjectName("shpScriptFrame");
    frame_->setFrameShape(QFrame::Box);
    frame_->setGeometry(twipsRect(120, 480, 7335, 6375));

    grid_ = new QTableView(body_);
    grid_->setObjectName("VSFlexGrid1");
    grid_->setGeometry(twipsRect(240, 600, 7095, 6135));
    // The view does not own the model, so the script must outlive this window. Setting a model
    // also creates a new selection model, so this has to come before the selection signals are
    // connected below.
    grid_->setModel(&script_.grid());
    // A view does not take over its delegate; the parent given here is what deletes it.
    grid_->setItemDelegate(new GridPictureDelegate(grid_));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setShowGrid(false);
    // Tab and Shift+Tab move the focus on along the window's tab order, not the selected row.
    grid_->setTabKeyNavigation(false);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 4);

    // The view's selection is the grid's current row, both ways.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // An invalid index means that no row is current; the grid then keeps its own row.
                if (current.isValid()) script_.grid().setRow(current.row());
            });
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // Clicking the row that is already current raises no row change, so the row is set here as
        // well, before the script handles the click.
        if (index.isValid()) script_.grid().setRow(index.row());
        script_.VSFlexGrid1_Click();
    });
    connect(&script_.grid(), &ScriptGrid::currentRowChanged, this, &frmScript::syncSelection);
    // A reset makes the view drop its selection, so the grid's row is selected again.
    connect(&script_.grid(), &QAbstractItemModel::modelReset, this, [this] { syncSelection(script_.grid().Row()); });
    connect(&script_, &ScriptDocument::showRow, this, [this](int row) {
        // The row is selected first and then scrolled into view.
        syncSelection(row);
        grid_->scrollTo(script_.grid().index(row, 0));
    });
    connect(&script_, &ScriptDocument::captionChanged, this, [this](const QString& c) { setWindowTitle(c); });
    setWindowTitle(script_.caption());
    installCtrlKeys(this, [this](char key) { emit ctrlKey(key); });
}

// Shows the grid's row in the view. A row outside the grid gives an invalid index, and then the
// selection is only cleared.
void frmScript::syncSelection(int row) {
    const QModelIndex index = script_.grid().index(row, 0);
    if (!index.isValid()) {
        grid_->selectionModel()->clearSelection();
        return;
    }
    // Stops the two directions from calling each other without end: selecting a row sets the
    // grid's row, whose signal comes back here and finds the index already current.
    if (grid_->selectionModel()->currentIndex() != index)
        grid_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool frmScript::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed. It still goes on to the base class, whose answer decides whether
    // the body receives it.
    if (watched == body_ && event->type() == QEvent::Resize) Form_Resize();
    return ChildWindow::eventFilter(watched, event);
}

void frmScript::Form_Resize() {
    // The margins keep the frame 120 twips outside the grid on all four sides. A body of 9000 by
    // 6000 twips gives a grid of 8500 by 5200 and a frame of 8740 by 5440. The limits below also
    // keep the results positive: the grid is resized only to more than 500 by 800 twips.
    const double w = pixelsToTwips(body_->width()), h = pixelsToTwips(body_->height());
    // Below these sizes the grid and its frame keep their last sizes.
    if (h <= 1600 || w <= 1000) return;
    grid_->resize(twipsToPixels(w - 500), twipsToPixels(h - 800));
    frame_->resize(twipsToPixels(w - 260), twipsToPixels(h - 560));
}

}  // namespace program
