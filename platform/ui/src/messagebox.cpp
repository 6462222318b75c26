// Message boxes: the installed implementation, the default one and the test recorder.
#include "ui/messagebox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <cstdio>

#include "ui/pointer.h"

namespace ui {

namespace {

std::mutex& installMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<MessageBoxes>& installed() {
    static std::shared_ptr<MessageBoxes> boxes;
    return boxes;
}

std::shared_ptr<MessageBoxes> exchangeMessageBoxes(std::shared_ptr<MessageBoxes> boxes) {
    std::lock_guard lock(installMutex());
    return std::exchange(installed(), std::move(boxes));
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

// The buttons of each style in the platform's order (the order the default-button bits count in).
std::vector<ButtonAnswer> buttonsOf(uint32_t style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon iconOf(uint32_t style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Qt lets Escape and the close button pick No or Abort on a box without Cancel; the platform's box with
// neither Cancel nor OK alone ignores both until a button is pressed.
class PlatformMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool escapable = true;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!escapable && event->matches(QKeySequence::Cancel)) return event->accept();
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (!escapable) return event->ignore();
        QMessageBox::closeEvent(event);
    }
};

int showQtBox(const MessageRequest& request) {
    const auto buttons = buttonsOf(request.style);
    PlatformMessageBox box(iconOf(request.style), QString::fromStdString(request.caption),
                           QString::fromStdString(request.text), QMessageBox::NoButton, QApplication::activeWindow());
    // The text is shown as it stands, never read as markup.
    box.setTextFormat(Qt::PlainText);
    for (const auto& b : buttons) box.addButton(b.button);
    const size_t def = (request.style & MB_DEFMASK) >> 8;
    box.setDefaultButton(buttons[def < buttons.size() ? def : 0].button);
    // Escape answers Cancel where the box has one, and OK on a box with OK alone, as on the platform.
    box.escapable = false;
    for (const auto& b : buttons) {
        if (b.answer == IDCANCEL || buttons.size() == 1) {
            box.setEscapeButton(b.button);
            box.escapable = true;
        }
    }
    {
        DefaultPointerWhileModal pointer;
        box.exec();
    }
    const auto chosen = box.standardButton(box.clickedButton());
    for (const auto& b : buttons)
        if (b.button == chosen) return b.answer;
    return 0;
}

}  // namespace

int DefaultMessageBoxes::show(const MessageRequest& request) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        // No user interface: the message still reaches someone, and the caller sees a refusal.
        if (request.caption.empty())
            std::fprintf(stderr, "%s\n", request.text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
        std::fflush(stderr);
        return 0;
    }
    if (QThread::currentThread() == app->thread()) return showQtBox(request);
    // Widgets live on the application's thread; other threads wait there for the answer.
    int answer = 0;
    QMetaObject::invokeMethod(app, [&] { answer = showQtBox(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

void setMessageBoxes(std::shared_ptr<MessageBoxes> boxes) { exchangeMessageBoxes(std::move(boxes)); }

std::shared_ptr<MessageBoxes> messageBoxes() {
    {
        std::lock_guard lock(installMutex());
        if (installed()) return installed();
    }
    static const auto defaults = std::make_shared<DefaultMessageBoxes>();
    return defaults;
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t style, unsigned helpContext) {
    return messageBoxes()->show(MessageRequest{text, caption, style, helpContext});
}

// ---- the recorder ----

int MessageRecorder::show(const MessageRequest& request) {
    std::lock_guard lock(mutex_);
    shown_.push_back(request);
    if (answers_.empty()) return defaultAnswer_;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void MessageRecorder::queueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

std::vector<MessageRequest> MessageRecorder::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> MessageRecorder::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    texts.reserve(shown_.size());
    for (const auto& r : shown_) texts.push_back(r.text);
    return texts;
}

void MessageRecorder::clear() {
    std::lock_guard lock(mutex_);
    shown_.clear();
}

ScopedMessageRecorder::ScopedMessageRecorder(int defaultAnswer)
    : recorder_(std::make_shared<MessageRecorder>(defaultAnswer)), previous_(exchangeMessageBoxes(recorder_)) {}

ScopedMessageRecorder::~ScopedMessageRecorder() { exchangeMessageBoxes(std::move(previous_)); }

}  // namespace ui
