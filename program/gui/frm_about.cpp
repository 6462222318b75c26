// frmAbout: positions in twips, converted at 15 twips a pixel.
#include "gui/frm_about.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/about_box.h"
#include "core/layout.h"
#include "gui/program_font.h"

namespace program {

// Builds a fixed-size white box with a title band, five rows of caption and value, and two
// buttons, then fills the values from the control as its last step. ShowAbout keeps at most one
// box alive through a guarded pointer; closing the box deletes it, so the next call builds a new
// one and reads the versions again. The user interface and the process starter are held by
// reference and must outlive the box, while the folder is kept as its own string for later clicks.
frmAbout::frmAbout(DeviceControl& control, ProgramUi& ui, std::string appFolder, ProcessStarter& starter,
                   QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(ui),
      appFolder_(std::move(appFolder)),
      starter_(starter) {
    // Deleting on close is what clears the pointer in ShowAbout. Without it a closed box would
    // only be hidden and would come back with its old versions. It also means the box must be
    // created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twipsToPixels(4995), twipsToPixels(4740));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    title_ = new QLabel(QStringLiteral("Veltrix 4700"), this);
    title_->setGeometry(twipsRect(0, 0, 4965, 540));
    title_->setFont(ProgramFont(24, true));  // 18 points
    title_->setAlignment(Qt::AlignCenter);
    // A label does not paint its own background by default, so the grey band would stay invisible
    // without this.
    title_->setAutoFillBackground(true);
    QPalette grey = title_->palette();
    grey.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    grey.setColor(QPalette::WindowText, Qt::black);
    title_->setPalette(grey);

    const char* captions[] = {"GUI Version: ", "OCX Version: ", "Driver Version: ", "Firmware Version: ",
                              "Hardware Version: "};
    // Rows are 240 twips apart (16 pixels) and 225 high (15 pixels), which leaves one pixel
    // between them.
    const double tops[] = {1440, 1680, 1920, 2160, 2400};
    for (int i = 0; i < 5; ++i) {
        captions_[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        captions_[i]->setGeometry(twipsRect(840, tops[i], 1605, 225));
        values_[i] = new QLabel(this);
        values_[i]->setGeometry(twipsRect(2520, tops[i], 1605, 225));
        for (auto* l : {captions_[i], values_[i]}) {
            l->setFont(ProgramFont(kProgramFontPixels, true));
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
    }
    // Line1 (0) white over Line1 (1) grey: an etched separator between the rows and the warning.
    const QColor lineColours[] = {Qt::white, QColor(0x80, 0x80, 0x80)};
    for (int i = 0; i < 2; ++i) {
        auto* line = new QFrame(this);
        // The lines touch: 2940 twips is pixel 196 and 2955 is pixel 197, each one pixel high.
        line->setGeometry(twipsRect(120, 2940 + 15 * i, 4755, 15));
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        p.setColor(QPalette::Window, lineColours[i]);
        line->setPalette(p);
    }
    disclaimer_ = new QLabel(this);
    disclaimer_->setGeometry(twipsRect(120, 3240, 4815, 945));
    disclaimer_->setWordWrap(true);
    QPalette greyText = disclaimer_->palette();
    greyText.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    disclaimer_->setPalette(greyText);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setGeometry(twipsRect(1163, 4320, 1305, 345));
    sysInfo_ = new QPushButton(QStringLiteral("&System Info..."), this);
    sysInfo_->setGeometry(twipsRect(2603, 4320, 1305, 345));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QWidget::close);
    // The lambda uses the members because the constructor's parameters are gone by the time of a
    // click.
    connect(sysInfo_, &QPushButton::clicked, this, [this] { StartSysInfo(MachineRegistryPath(appFolder_), starter_, ui_); });
    // Must stay after the labels are made, since it writes into them.
    Form_Load(control);
}

void frmAbout::Form_Load(DeviceControl& control) {
    const AboutRows rows = ReadAboutRows(control);
    setWindowTitle(QString::fromStdString(rows.caption));
    // The order must match the captions: text i goes beside caption i.
    const std::string* texts[] = {&rows.gui, &rows.ocx, &rows.driver, &rows.firmware, &rows.hardware};
    for (int i = 0; i < 5; ++i) values_[i]->setText(QString::fromStdString(*texts[i]));
    disclaimer_->setText(QString());
}

frmAbout* ShowAbout(DeviceControl& control, ProgramUi& ui, const std::string& appFolder, ProcessStarter& starter,
                    QWidget* parent) {
    // Turns null by itself when the box is deleted. While a box is open, the arguments of a
    // further call are not used; the open box is only brought to the front.
    static QPointer<frmAbout> about;
    if (!about) about = new frmAbout(control, ui, appFolder, starter, parent);
    about->show();
    about->raise();
    about->activateWindow();
    return about;
}

}  // namespace program
