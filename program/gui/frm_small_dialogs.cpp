// frmAdjust, frmEEPromAdd and frmParFrequency.
#include "gui/frm_small_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/cutoff.h"
#include "core/device_control.h"
#include "core/dialogs.h"
#include "core/program_ui.h"
#include "gui/spinner_list.h"
#include "ui/messagebox.h"

namespace program {

namespace {

// Holds three small dialogs that load their value from the outside when built and write it back
// from their own button. The image threshold is changed through a reference to the caller's
// variable, while the address and the frequency go to the device control. The threshold dialog is
// modeless and kept to one instance by ShowAdjustImage. The objects passed by reference must
// outlive the dialogs.
QPushButton* button(const char* caption, QWidget* parent) {
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setAutoDefault(false);
    return b;
}

// The layout is made without a parent; the addLayout call that receives it takes ownership. With
// stretchFirst the widgets are pushed to the right.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, bool stretchFirst = false) {
    auto* r = new QHBoxLayout;
    if (stretchFirst) r->addStretch();
    for (auto* w : widgets) r->addWidget(w);
    return r;
}

}  // namespace

// ---- frmAdjust ----

frmAdjust::frmAdjust(ProgramUi& ui, int16_t& cutoff, QWidget* parent) : QDialog(parent), ui_(ui), cutoff_(cutoff) {
    setWindowTitle(QStringLiteral("Adjust Image"));
    // Closing deletes the dialog, which clears the pointer in ShowAdjustImage and lets the next
    // call build a new one from the current threshold.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    edit_ = new QLineEdit(this);
    list_ = new QListWidget(this);
    // Offers values in steps of 20 from the lowest. The highest appears only if a step lands on
    // it; the edit field takes values between the steps as well.
    for (int v = kMinCutoff; v <= kMaxCutoff; v += 20) list_->addItem(QString::number(v));
    apply_ = button("&Apply", this);
    cancel_ = button("&Cancel", this);
    // Picking a line (a click, the arrow keys) puts it into the edit field, as in a combo box whose list
    // is always open. Tabbing into the list only gives it a current line, which picks nothing.
    connect(list_, &QListWidget::itemSelectionChanged, edit_, [this] {
        if (const auto picked = list_->selectedItems(); !picked.isEmpty()) edit_->setText(picked.front()->text());
    });
    // Clicking the line that is already selected changes no selection, so this puts its number
    // back after the edit field was altered by hand.
    connect(list_, &QListWidget::itemClicked, edit_, [this](QListWidgetItem* item) { edit_->setText(item->text()); });
    connect(apply_, &QPushButton::clicked, this, &frmAdjust::Command2_Click);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(list_);
    layout->addLayout(row({apply_, cancel_}));
    // Form_Load.
    edit_->setText(QString::number(cutoff_));
}

// Takes the threshold from the edit field, whether it was typed or picked from the list.
void frmAdjust::Command2_Click() {
    const auto value = ParseCutoff(edit_->text());
    if (!value) {
        // Nothing changes; the dialog stays open so the text can be corrected.
        ui_.messageBox(kCutoffRefused, "", ui::MB_OK | ui::MB_ICONEXCLAMATION);
        edit_->selectAll();
        edit_->setFocus();
        return;
    }
    // Writes into the caller's variable, so the new threshold is in force before the dialog
    // closes.
    cutoff_ = *value;
    close();
}

// While a dialog is open, further calls bring it to the front and do not use their ui and cutoff
// arguments. Text already typed there is kept.
frmAdjust* ShowAdjustImage(ProgramUi& ui, int16_t& cutoff, QWidget* parent) {
    static QPointer<frmAdjust> dialog;
    if (!dialog) dialog = new frmAdjust(ui, cutoff, parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// ---- frmEEPromAdd ----

frmEEPromAdd::frmEEPromAdd(DeviceControl& control, StatusLog& log, QWidget* parent)
    : QDialog(parent), control_(control), log_(log) {
    setWindowTitle(QStringLiteral("EEProm Address"));
    combo_ = new QComboBox(this);
    // The order matters: the line's position, not its text, is passed on when the address is set.
    combo_->addItems({QStringLiteral("0x01"), QStringLiteral("0x03")});
    set_ = button("Set Address", this);
    auto* layout = new QVBoxLayout(this);
    for (const char* line : {"The EProm address must match the jumper setting of J1",
                             "For Address 0x01 jumper should be between pins 2 and 3",
                             "For Address 0x03 jumper should be between pins 1 and 2"})
        layout->addWidget(new QLabel(QString::fromLatin1(line), this));
    layout->addLayout(row({new QLabel(QStringLiteral("EEProm Address:"), this), combo_, set_}));
    connect(set_, &QPushButton::clicked, this, &frmEEPromAdd::Command1_Click);
    // Form_Load: a failed read shows "0x01".
    combo_->setCurrentIndex(EEPromLineFor(control_.GetEEPromAddress().value_or(0)));
}

void frmEEPromAdd::Command1_Click() {
    SetEEPromAddressAndReport(control_, log_, combo_->currentIndex());
    accept();
}

// ---- frmParFrequency ----

frmParFrequency::frmParFrequency(DeviceControl& control, ProgramUi& ui, QWidget* parent)
    : QDialog(parent), control_(control), ui_(ui) {
    setWindowTitle(QStringLiteral("Set Frequency"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Each text must have its number within the first three characters, because Command2_Click
    // cuts it out there.
    list_ = new SpinnerList({QStringLiteral("120 MHZ"), QStringLiteral("60 MHZ"), QStringLiteral("30 MHZ"),
                             QStringLiteral("10 MHZ")},
                            this);
    apply_ = button("&Apply", this);
    cancel_ = button("&Cancel", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select a frequency:"), this));
    layout->addWidget(list_);
    layout->addLayout(row({apply_, cancel_}));
    // Scrolling selects the line that comes to the top, so the highlight matches the line Apply
    // reads.
    connect(list_, &SpinnerList::scrolled, this, [this] { list_->setCurrentRow(list_->topLine()); });
    connect(apply_, &QPushButton::clicked, this, &frmParFrequency::Command2_Click);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::close);
    // Form_Load: the control's frequency selects its line; a control without the member selects none.
    const int line = FrequencyLineFor(GetFrequency(control_));
    // A negative line means that no entry matches, and the list is then left without a selection
    // made here.
    if (line >= 0) list_->setCurrentRow(line);
}

void frmParFrequency::Command2_Click() {
    // Reads the top line: "120 MHZ" gives "120", and "60 MHZ" gives "60 ", which is trimmed to 60.
    const auto frequency = ToInteger16(list_->topText().left(3).trimmed());
    // A text that is not a number never reaches the control, since the first test already decides.
    // The dialog stays open after success and refusal alike, so another frequency can be tried.
    if (!frequency || !SetFrequency(control_, *frequency))
        ui_.messageBox(kFrequencyRefused, "", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

}  // namespace program
