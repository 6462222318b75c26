#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace ui {
namespace {

constexpr int kIconPixels = 32;  // a static icon shows the icon at its own size, whatever the template says
constexpr int kMarginDlu = 4;    // room kept between a widened control and the window's edge

struct BaseUnits {
    int x = 1;
    int y = 1;
};

// As the dialog manager measures a font: the average width over the 52 letters, rounded, and the
// full line height.
BaseUnits baseUnits(const QFont& font) {
    QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (width / 26 + 1) / 2), std::max(1, fm.height())};
}

int scale(int units, int base, int per) { return (units * base + per / 2) / per; }

QRect pixels(const DluRect& r, BaseUnits b) {
    return QRect(scale(r.x, b.x, 4), scale(r.y, b.y, 8), scale(r.width, b.x, 4), scale(r.height, b.y, 8));
}

Qt::Alignment alignmentOf(uint32_t align) {
    Qt::Alignment a = (align & AlignCentre) ? Qt::AlignHCenter : Qt::AlignLeft;
    a |= (align & AlignVCentre) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

std::string objectNameOf(const ControlTemplate& c, size_t index) {
    return c.id >= 0 ? controlObjectName(c.id) : "static" + std::to_string(index);
}

// Places a text control at its template rectangle, widened (about its centre for centred text) when the
// text needs more room in this font.
void placeLabel(QLabel* label, const ControlTemplate& c, BaseUnits b) {
    QRect g = pixels(c.rect, b);
    const QSize need = label->sizeHint();
    if (need.width() > g.width()) {
        const int extra = need.width() - g.width();
        if (c.align & AlignCentre)
            g.adjust(-extra / 2, 0, extra - extra / 2, 0);
        else
            g.setWidth(need.width());
        if (g.left() < 0) g.moveLeft(0);
    }
    if (need.height() > g.height()) g.setHeight(need.height());
    label->setGeometry(g);
}

// Grows the window, never shrinks it, so that every control keeps a margin inside it.
void coverControls(QWidget* window, BaseUnits b, bool fixed) {
    QSize size = window->size();
    const QRect children = window->childrenRect();
    size = size.expandedTo(QSize(children.right() + 1 + scale(kMarginDlu, b.x, 4),
                                 children.bottom() + 1 + scale(kMarginDlu, b.y, 8)));
    if (fixed)
        window->setFixedSize(size);
    else
        window->resize(size);
}

void populate(QWidget* window, const DialogTemplate& t, bool fixed) {
    const QFont font = dialogFont(t);
    window->setFont(font);
    const BaseUnits b = baseUnits(font);
    const QRect frame = pixels(t.rect, b);
    if (fixed)
        window->setFixedSize(frame.size());
    else
        window->resize(frame.size());

    for (size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        const QString name = QString::fromStdString(objectNameOf(c, i));
        switch (c.kind) {
        case ControlKind::Text: {
            auto* label = new QLabel(QString::fromStdString(c.text), window);
            label->setObjectName(name);
            label->setAlignment(alignmentOf(c.align));
            label->setTextFormat(Qt::PlainText);
            placeLabel(label, c, b);
            break;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(window);
            label->setObjectName(name);
            const QIcon icon(QString::fromStdString(c.text));
            label->setPixmap(icon.pixmap(QSize(kIconPixels, kIconPixels)));
            const QRect g = pixels(c.rect, b);
            label->setGeometry(QRect(g.topLeft(), QSize(kIconPixels, kIconPixels)));
            break;
        }
        case ControlKind::Button: {
            auto* button = new QPushButton(QString::fromStdString(c.text), window);
            button->setObjectName(name);
            button->setDefault(c.defaultButton);
            button->setAutoDefault(c.defaultButton);
            QRect g = pixels(c.rect, b);
            g.setSize(g.size().expandedTo(QSize(button->sizeHint().width(), g.height())));
            button->setGeometry(g);
            if (auto* dialog = qobject_cast<QDialog*>(window)) {
                const int id = c.id;
                QObject::connect(button, &QPushButton::clicked, dialog, [dialog, id] { dialog->done(id); });
            }
            break;
        }
        }
    }
    coverControls(window, b, fixed);
}

class QtWindow final : public DialogWindow {
public:
    explicit QtWindow(const DialogTemplate& t) : template_(t), dialog_(buildDialog(t, nullptr)) {}
    ~QtWindow() override = default;  // deleting the dialog destroys its window

    void setCaption(const std::string& caption) override {
        if (dialog_) dialog_->setWindowTitle(QString::fromStdString(caption));
    }
    void setControlText(int id, const std::string& text) override {
        if (dialog_) ui::setControlText(dialog_.get(), template_, id, text);
    }
    void show() override {
        if (!dialog_) return;
        dialog_->show();
        if (template_.foreground) dialog_->activateWindow();
        // The window system reports the window exposed through the event loop, which a member never
        // runs: that would run the host's posted calls inside the member. Taken as exposed now, the
        // window paints straight away; what reaches the screen before the window system has mapped it
        // is lost, and the next percentage draws again.
        dialog_->setAttribute(Qt::WA_Mapped);
        dialog_->repaint();
    }
    void repaint() override {
        if (!dialog_) return;
        // Paints now, processing no events.
        dialog_->repaint();
    }

private:
    DialogTemplate template_;
    std::unique_ptr<QDialog> dialog_;
};

class NullWindow final : public DialogWindow {
public:
    void setCaption(const std::string&) override {}
    void setControlText(int, const std::string&) override {}
    void show() override {}
    void repaint() override {}
};

}  // namespace

QFont dialogFont(const DialogTemplate& dialog) {
    QFont font(QString::fromStdString(dialog.fontFace));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(std::max(1, dialog.pointSize));
    font.setWeight(QFont::Normal);
    return font;
}

QRect toPixels(const DluRect& rect, const QFont& font) { return pixels(rect, baseUnits(font)); }

std::unique_ptr<QDialog> buildDialog(const DialogTemplate& t, QWidget* owner) {
    Qt::WindowFlags flags = (t.toolWindow ? Qt::Tool : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t.systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    auto dialog = std::make_unique<QDialog>(owner, flags);
    dialog->setWindowTitle(QString::fromStdString(t.caption));
    populate(dialog.get(), t, true);

    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (t.centred && screen) {
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    } else {
        const QPoint origin = owner ? owner->geometry().topLeft() : area.topLeft();
        dialog->move(origin + toPixels(t.rect, dialog->font()).topLeft());
    }
    return dialog;
}

QWidget* buildChild(const DialogTemplate& t, QWidget* parent) {
    auto* widget = new QWidget(parent);
    populate(widget, t, false);
    return widget;
}

void setControlText(QWidget* window, const DialogTemplate& dialog, int id, const std::string& text) {
    if (!window) return;
    const ControlTemplate* c = dialog.control(id);
    QWidget* w = window->findChild<QWidget*>(QString::fromStdString(controlObjectName(id)));
    if (!c || !w) return;
    const BaseUnits b = baseUnits(window->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(QString::fromStdString(text));
        placeLabel(label, *c, b);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        button->setText(QString::fromStdString(text));
    }
    coverControls(window, b, dialog.frame == FrameKind::Popup);
}

bool widgetsAvailable() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Widgets live on the application's thread only.
    return app && QThread::currentThread() == app->thread();
}

std::unique_ptr<DialogWindow> QtDialogGateway::createModeless(const DialogTemplate& dialog) {
    if (!widgetsAvailable()) return std::make_unique<NullWindow>();
    return std::make_unique<QtWindow>(dialog);
}

int QtDialogGateway::runModal(const DialogTemplate& dialog) {
    if (!widgetsAvailable()) return 0;
    std::unique_ptr<QDialog> owned = buildDialog(dialog, QApplication::activeWindow());
    QPointer<QDialog> guard(owned.get());
    const int result = owned->exec();
    if (!guard) owned.release();  // its owner went away during the run and took it along
    constexpr int kCancel = 2;    // closed without a button: Escape or the window's close box
    return result == QDialog::Rejected ? kCancel : result;
}

}  // namespace ui
