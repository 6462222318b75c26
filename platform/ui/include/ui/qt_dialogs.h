// Qt windows built from dialog templates.
#pragma once

#include <memory>
#include <string>

#include <QFont>
#include <QRect>

#include "ui/dialog_gateway.h"

class QDialog;
class QWidget;

namespace ui {

// The template's font; faces the system lacks fall back to its sans-serif face.
QFont dialogFont(const DialogTemplate& dialog);

// Dialog units to pixels for this font, rounded as the dialog manager rounds them.
QRect toPixels(const DluRect& rect, const QFont& font);

// A pop-up template as a dialog, owned by the caller. `owner` (may be null) is the window the dialog
// belongs to; its position counts from the owner's top-left corner.
std::unique_ptr<QDialog> buildDialog(const DialogTemplate& dialog, QWidget* owner);

// A child template as a widget placed in `parent`, which owns it.
QWidget* buildChild(const DialogTemplate& dialog, QWidget* parent);

// Sets a control's text in a window built from `dialog` and widens the control where the system's
// font needs more room than the template gives (the template's sizes were made for another face).
void setControlText(QWidget* window, const DialogTemplate& dialog, int id, const std::string& text);

// True when the process has a QApplication to show widgets with.
bool widgetsAvailable();

// The default gateway: Qt windows when widgets are available, windows that do nothing otherwise.
class QtDialogGateway : public DialogGateway {
public:
    std::unique_ptr<DialogWindow> createModeless(const DialogTemplate& dialog) override;
    int runModal(const DialogTemplate& dialog) override;
};

}  // namespace ui
