// frmConfig.
#include "gui/frm_config.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/dialogs.h"

namespace program {

namespace {

// Edits the run settings through three pairs of text box and scroll bar plus a choice of
// continuous or counted passes. This table, the boxes and the bars share one index: 0 is the delay
// between commands, 1 the delay between iterations, 2 the number of iterations. A change in a box
// moves its bar and a change of the bar rewrites its box, with a comparison that ends the round
// trip. The settings are read once on loading and written only by Apply.
constexpr std::array<const ConfigField*, 3> kFields{&kCmdDelayField, &kExecDelayField, &kIterationsField};

QScrollBar* spinner(int min, int max, int value, QWidget* parent) {
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    // The minimum is at the top, so the lower arrow raises the number; arrows and track step by 1.
    bar->setRange(min, max);
    // The range has to be set first, because a scroll bar clamps its value to the current range. A
    // new bar runs from 0 to 99, so 1000 would end up as 99.
    bar->setValue(value);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    bar->setFocusPolicy(Qt::StrongFocus);
    bar->setFixedSize(17, 24);
    return bar;
}

}  // namespace

// The base class handles the event first, then the text is selected, so the selection is what
// remains. A flag records whether the mouse brought the focus, for the press that follows.
void SelectingLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    selectAll();
    // The press that gave the focus arrives after it.
    focusedByClick_ = event->reason() == Qt::MouseFocusReason;
}

void SelectingLineEdit::focusOutEvent(QFocusEvent* event) {
    // Without this a flag left from an earlier focus could swallow a later, unrelated press.
    focusedByClick_ = false;
    QLineEdit::focusOutEvent(event);
}

void SelectingLineEdit::mousePressEvent(QMouseEvent* event) {
    // Swallows the one left press that brought the focus, since the base class would put the caret
    // there and drop the selection. A second click finds the flag cleared and places the caret as
    // usual.
    if (focusedByClick_ && event->button() == Qt::LeftButton) {
        focusedByClick_ = false;
        event->accept();
        return;
    }
    // A press of another button uses up the flag too, so the left click after it works normally.
    focusedByClick_ = false;
    QLineEdit::mousePressEvent(event);
}

frmConfig::frmConfig(RunSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setWindowTitle(QStringLiteral("Configuration"));

    frame1_ = new QGroupBox(QStringLiteral("Delay"), this);
    auto* label1 = new QLabel(QStringLiteral("Between Commands:"), frame1_);
    auto* label2 = new QLabel(QStringLiteral("Between Iterations:"), frame1_);
    // Each box and bar made as designed: the box with its replacement text, the bar over its range.
    for (size_t i = 0; i < 3; ++i) boxes_[i] = new SelectingLineEdit(QString::fromLatin1(kFields[i]->replacement), this);
    scrollBars_[0] = spinner(kFields[0]->min, kFields[0]->max, 1000, frame1_);
    scrollBars_[1] = spinner(kFields[1]->min, kFields[1]->max, 1000, frame1_);
    auto* grid = new QGridLayout(frame1_);
    grid->addWidget(label1, 0, 0, 1, 3);
    // The box was made as a child of the dialog; adding it to this grid makes the frame its
    // parent.
    grid->addWidget(txtCmdDelay(), 1, 0);
    grid->addWidget(scrollBars_[0], 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("ms"), frame1_), 1, 2);
    grid->addWidget(label2, 2, 0, 1, 3);
    grid->addWidget(txtExecDelay(), 3, 0);
    grid->addWidget(scrollBars_[1], 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("ms"), frame1_), 3, 2);

    frame2_ = new QGroupBox(QStringLiteral("Loop"), this);
    options_[0] = new QRadioButton(QStringLiteral("Continuous"), frame2_);
    options_[1] = new QRadioButton(QStringLiteral("Number of Iterations"), frame2_);
    auto* group = new QButtonGroup(this);
    group->addButton(options_[0], 0);
    group->addButton(options_[1], 1);
    scrollBars_[2] = spinner(kFields[2]->min, kFields[2]->max, 1, frame2_);
    auto* loop = new QGridLayout(frame2_);
    loop->addWidget(options_[0], 0, 0, 1, 2);
    loop->addWidget(options_[1], 1, 0, 1, 2);
    loop->addWidget(txtIterations(), 2, 0);
    loop->addWidget(scrollBars_[2], 2, 1);

    apply_ = new QPushButton(QStringLiteral("&Apply"), this);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    apply_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    auto* frames = new QHBoxLayout;
    frames->addWidget(frame1_);
    frames->addWidget(frame2_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(buttons);

    // The focus order differs from the layout: both delay boxes come before the first bar, and the
    // iterations box before the second. Each call continues from the widget placed by the call
    // before it.
    setTabOrder(options_[0], options_[1]);
    setTabOrder(options_[1], txtCmdDelay());
    setTabOrder(txtCmdDelay(), txtExecDelay());
    setTabOrder(txtExecDelay(), scrollBars_[0]);
    setTabOrder(scrollBars_[0], txtIterations());
    setTabOrder(txtIterations(), scrollBars_[1]);
    setTabOrder(scrollBars_[1], scrollBars_[2]);
    setTabOrder(scrollBars_[2], apply_);
    setTabOrder(apply_, cancel_);

    // Switching options raises the signal twice, once for the button going off and once for the
    // one going on. Only the latter is acted on.
    for (int i = 0; i < 2; ++i)
        connect(options_[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) Option1_Click(i);
        });
    for (int i = 0; i < 3; ++i) {
        connect(scrollBars_[size_t(i)], &QScrollBar::valueChanged, this, [this, i] { scrTime_Change(i); });
        connect(boxes_[size_t(i)], &QLineEdit::textChanged, this, [this, i] { txt_Change(i); });
    }
    connect(apply_, &QPushButton::clicked, this, &frmConfig::Command1_Click);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Loading comes after the connections, so that setting the texts and options also moves the
    // bars and enables or greys the iterations controls.
    Form_Load();
}

// Each text set here passes through the change rule, so a stored number that the rule refuses
// appears as the field's replacement text. The settings themselves do not change until Apply.
void frmConfig::Form_Load() {
    // Checking the counted option first runs its handler once. With continuous settings the next
    // check switches over and greys the box; with counted settings the later check changes
    // nothing.
    options_[1]->setChecked(true);
    txtCmdDelay()->setText(QString::number(settings_.g_iCmdDelay));
    txtExecDelay()->setText(QString::number(settings_.g_iExecDelay));
    if (settings_.g_bContinuous) options_[0]->setChecked(true);
    if (!settings_.g_bContinuous) options_[1]->setChecked(true);
    txtIterations()->setText(QString::number(settings_.g_iIterations));
}

// Continuous passes grey and disable the iterations box and its bar, but the number stays in the
// box and Apply still stores it.
void frmConfig::Option1_Click(int index) {
    const bool counted = index == 1;
    QPalette palette = txtIterations()->palette();
    palette.setColor(QPalette::Base, counted ? QColor(Qt::white) : palette.color(QPalette::Button));
    txtIterations()->setPalette(palette);
    txtIterations()->setEnabled(counted);
    scrollBars_[2]->setEnabled(counted);
}

void frmConfig::scrTime_Change(int index) {
    const QString text = QString::number(scrollBars_[size_t(index)]->value());
    // Ends the round trip. If typing makes the text 25 and the rule accepts it, the bar moves to
    // 25 and calls back here, where the texts match and nothing is written. Rewriting the box
    // would also throw the caret to the end.
    if (boxes_[size_t(index)]->text() != text) boxes_[size_t(index)]->setText(text);
}

void frmConfig::txt_Change(int index) {
    QLineEdit* box = boxes_[size_t(index)];
    const ConfigField& field = *kFields[size_t(index)];
    if (const auto value = AcceptConfigText(box->text(), field)) {
        scrollBars_[size_t(index)]->setValue(*value);
        return;
    }
    // The replacement is itself a change: the rule accepts it and moves the scroll bar before the
    // replacement is selected, caret at the start, so that typing overwrites it.
    const QString replacement = QString::fromLatin1(field.replacement);
    box->setText(replacement);
    // Moving back from the end with marking selects the whole text and leaves the caret in front
    // of it.
    box->setCursorPosition(int(replacement.size()));
    box->cursorBackward(true, int(replacement.size()));
}

void frmConfig::Command1_Click() {
    // A text that does not convert to a 16-bit integer leaves its setting at the present value.
    const auto read = [](QLineEdit* box, int16_t current) { return ToInteger16(box->text()).value_or(current); };
    settings_.g_iCmdDelay = read(txtCmdDelay(), settings_.g_iCmdDelay);
    settings_.g_bContinuous = options_[0]->isChecked();
    settings_.g_iExecDelay = read(txtExecDelay(), settings_.g_iExecDelay);
    settings_.g_iIterations = read(txtIterations(), settings_.g_iIterations);
    accept();
}

}  // namespace program
