// frmDiagnostics.
#include "gui/frm_diagnostics.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/dialogs.h"
#include "core/listings.h"
#include "gui/spinner_list.h"

namespace program {

// Lays out eight buttons in three groups and connects each to one listing call or to the reboot
// function. Two small lists supply the end point numbers, one for the descriptor button and one
// for the status button, and are independent of each other. A list's top line is its value:
// scrolling selects that line, and the button reads it at the moment of the click. The listings
// object is held by reference and must outlive the dialog.
frmDiagnostics::frmDiagnostics(DeviceListings& listings, std::function<void()> reboot, QWidget* parent)
    : QDialog(parent), listings_(listings), reboot_(std::move(reboot)) {
    setWindowTitle(QStringLiteral("Diagnostics"));
    const char* captions[] = {"Device",     "End Point", "Configuration",     "Device",
                              "End Point",  "Get Status", "Firmware Revision", "Reboot"};
    // Button i becomes Command(i + 1). "Device" and "End Point" occur twice: Command(1) and
    // Command(2) ask for descriptors, Command(4) and Command(5) for status.
    for (int i = 0; i < 8; ++i) {
        buttons_[size_t(i)] = new QPushButton(QString::fromLatin1(captions[i]), this);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press one, even Reboot.
        buttons_[size_t(i)]->setAutoDefault(false);
    }
    for (int i = 0; i < 2; ++i) {
        // The lines must be plain numbers, because endPoint converts the text itself.
        lists_[size_t(i)] = new SpinnerList({QStringLiteral("2"), QStringLiteral("6")}, this);
        connect(lists_[size_t(i)], &SpinnerList::scrolled, this, [this, i] { List1_Scroll(i); });
    }

    auto* descriptors = new QGroupBox(QStringLiteral("Descriptors"), this);
    auto* d = new QGridLayout(descriptors);
    // Adding a button to a group's layout also moves it from the dialog into that group.
    d->addWidget(Command(1), 0, 0);
    d->addWidget(Command(2), 1, 0);
    d->addWidget(lists_[0], 1, 1);
    d->addWidget(Command(3), 2, 0);

    auto* status = new QGroupBox(QStringLiteral("Status"), this);
    auto* standard = new QGroupBox(QStringLiteral("Standard"), status);
    auto* s = new QGridLayout(standard);
    s->addWidget(Command(4), 0, 0);
    s->addWidget(Command(5), 1, 0);
    s->addWidget(lists_[1], 1, 1);
    auto* vendor = new QGroupBox(QStringLiteral("Vendor"), status);
    (new QVBoxLayout(vendor))->addWidget(Command(6));
    auto* st = new QVBoxLayout(status);
    st->addWidget(standard);
    st->addWidget(vendor);

    auto* requests = new QGroupBox(QStringLiteral("Requests"), this);
    auto* r = new QVBoxLayout(requests);
    r->addWidget(Command(7));
    r->addWidget(Command(8));
    r->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(descriptors);
    layout->addWidget(status);
    layout->addWidget(requests);

    connect(Command(1), &QPushButton::clicked, this, [this] { listings_.GetDeviceDesc(); });
    connect(Command(2), &QPushButton::clicked, this, [this] { listings_.GetEndPointDesc(endPoint(0)); });
    connect(Command(3), &QPushButton::clicked, this, [this] { listings_.GetConfigDesc(); });
    connect(Command(4), &QPushButton::clicked, this, [this] { listings_.GetDeviceStatus(); });
    connect(Command(5), &QPushButton::clicked, this, [this] { listings_.GetEndPointStatus(endPoint(1)); });
    connect(Command(6), &QPushButton::clicked, this, [this] { listings_.GetVendorStatus(); });
    connect(Command(7), &QPushButton::clicked, this, [this] { listings_.GetFirmwareRevision(); });
    connect(Command(8), &QPushButton::clicked, this, [this] {
        // An empty function would throw when called; with this check the button then does nothing.
        if (reboot_) reboot_();
    });

    // Form_Load: both lists show and select their first line.
    for (auto* list : lists_) list->setCurrentRow(0);
}

// Keeps the highlighted line equal to the top line, which is the one endPoint reads.
void frmDiagnostics::List1_Scroll(int index) { lists_[size_t(index)]->setCurrentRow(lists_[size_t(index)]->topLine()); }

// A top line of "6" gives 6; a text that is not a 16-bit number gives 0.
int16_t frmDiagnostics::endPoint(int index) const { return ToInteger16(lists_[size_t(index)]->topText()).value_or(0); }

}  // namespace program
