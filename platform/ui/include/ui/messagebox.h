// Message boxes behind an interface: a Qt box in a host with a QApplication, a line on standard error
// (counted as a refusal) where no user interface exists, and a recorder that tests install.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

// Styles (buttons in the low four bits, icon in the next four) and answers, with the platform's values.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageRequest {
    std::string text;
    std::string caption;
    uint32_t style = MB_OK;
    unsigned helpContext = 0;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modally and returns the button chosen (0 when nothing could be shown).
    virtual int show(const MessageRequest& request) = 0;
};

// The boxes used when none are installed: a QMessageBox when the process has a QApplication (shown on
// its thread, modal), otherwise "caption: text" on standard error and the answer 0.
class DefaultMessageBoxes : public MessageBoxes {
public:
    int show(const MessageRequest& request) override;
};

// Installs the process's message boxes; nullptr restores the default. Safe from any thread.
void setMessageBoxes(std::shared_ptr<MessageBoxes> boxes);
// What is installed, or the default boxes.
std::shared_ptr<MessageBoxes> messageBoxes();
int MessageBox(const std::string& text, const std::string& caption, uint32_t style, unsigned helpContext = 0);

// Keeps every box shown and answers from a queue (then with a default answer).
class MessageRecorder : public MessageBoxes {
public:
    explicit MessageRecorder(int defaultAnswer = IDOK) : defaultAnswer_(defaultAnswer) {}
    int show(const MessageRequest& request) override;
    void queueAnswer(int answer);
    std::vector<MessageRequest> shown() const;
    std::vector<std::string> texts() const;
    void clear();  // forgets the boxes shown; queued answers stay

private:
    mutable std::mutex mutex_;
    int defaultAnswer_;
    std::deque<int> answers_;
    std::vector<MessageRequest> shown_;
};

// Installs a recorder for the lifetime of the guard (tests); what was installed before comes back after.
class ScopedMessageRecorder {
public:
    explicit ScopedMessageRecorder(int defaultAnswer = IDOK);
    ~ScopedMessageRecorder();
    ScopedMessageRecorder(const ScopedMessageRecorder&) = delete;
    ScopedMessageRecorder& operator=(const ScopedMessageRecorder&) = delete;
    MessageRecorder& operator*() const { return *recorder_; }
    MessageRecorder* operator->() const { return recorder_.get(); }

private:
    std::shared_ptr<MessageRecorder> recorder_;
    std::shared_ptr<MessageBoxes> previous_;
};

}  // namespace ui
