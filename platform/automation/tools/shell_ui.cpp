/*
 * Shows boxes, modal dialogs and progress windows as text lines, each prefixed with the call
 * stored by setCall. show and runModal go through printBox to the out stream, and show then picks
 * a button by policy or from a typed line. createModeless hands out a ProgressWindow, which
 * gathers its texts by itself and calls back progress and endProgress to write on the err stream.
 * The public methods that touch the streams or the stored call take the one mutex, and show keeps
 * it while it waits for a reply, so progress from another thread waits too.
 */
#include "shell_ui.h"

#include <cctype>
#include <string_view>

namespace dispcall {

namespace {

struct Buttons {
    int yes;  // the button that goes ahead
    int no;   // the one that declines
    const char* yesName;
    const char* noName;
};

// The two answers of each question style; a box with OK alone asks nothing.
bool questionButtons(uint32_t style, Buttons* buttons) {
    // The mask drops the style's other flags, so a question type combined with them still finds
    // its case.
    switch (style & ui::MB_TYPEMASK) {
    case ui::MB_YESNO:
    // Cancel is never the answer here: declining returns IDNO.
    case ui::MB_YESNOCANCEL: *buttons = {ui::IDYES, ui::IDNO, "Yes", "No"}; return true;
    case ui::MB_OKCANCEL: *buttons = {ui::IDOK, ui::IDCANCEL, "OK", "Cancel"}; return true;
    case ui::MB_RETRYCANCEL: *buttons = {ui::IDRETRY, ui::IDCANCEL, "Retry", "Cancel"}; return true;
    case ui::MB_ABORTRETRYIGNORE: *buttons = {ui::IDRETRY, ui::IDABORT, "Retry", "Abort"}; return true;
    default: return false;
    }
}

// The question itself stands in the box's last line.
std::string lastLine(std::string_view text) {
    const size_t end = text.rfind('\n');
    return std::string(end == std::string_view::npos ? text : text.substr(end + 1));
}

// The end is trimmed first, so a text of spaces alone is already empty when the search for the
// start begins.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}

// The caption and the texts of a window's text controls, in their order.
std::string windowLine(const ui::DialogTemplate& dialog, const std::string& caption,
                       const std::map<int, std::string>& texts) {
    // Caption "Copying" with the texts "a.txt" and "50%" gives "Copying: a.txt: 50%"; empty parts
    // add no separator.
    std::string line = caption;
    for (const auto& control : dialog.controls) {
        if (control.kind != ui::ControlKind::Text) continue;
        // A negative id has no entry in the map, so such a control keeps its template text; for
        // the others the text set last wins.
        auto it = control.id >= 0 ? texts.find(control.id) : texts.end();
        const std::string& text = it != texts.end() ? it->second : control.text;
        if (!text.empty()) line += (line.empty() ? "" : ": ") + text;
    }
    return line;
}

// The setters only record; output happens in show and repaint. The shared pointer keeps the shell
// alive as long as a window may still report to it.
class ProgressWindow final : public ui::DialogWindow {
public:
    ProgressWindow(std::shared_ptr<ShellUi> shell, const ui::DialogTemplate& dialog)
        : shell_(std::move(shell)), dialog_(dialog), caption_(dialog.caption) {
        for (const auto& c : dialog.controls)
            if (c.id >= 0) texts_[c.id] = c.text;
    }
    ~ProgressWindow() override {
        // A window that was never shown printed nothing, so it must not end a line that another
        // window has open.
        if (!printed_.empty()) shell_->endProgress();
    }

    void setCaption(const std::string& caption) override { caption_ = caption; }
    void setControlText(int id, const std::string& text) override { texts_[id] = text; }
    void show() override {
        shown_ = true;
        repaint();
    }
    void repaint() override {
        if (!shown_) return;  // nothing is on screen yet
        const std::string line = windowLine(dialog_, caption_, texts_);
        // An unchanged line is not printed again, which matters where each step takes a line of
        // its own; a window without any text prints nothing at first.
        if (line == printed_) return;
        printed_ = line;
        shell_->progress(line);
    }

private:
    std::shared_ptr<ShellUi> shell_;
    ui::DialogTemplate dialog_;
    std::string caption_;
    std::map<int, std::string> texts_;
    bool shown_ = false;
    std::string printed_;
};

}  // namespace

void ShellUi::setCall(const std::string& text) {
    std::lock_guard lock(mutex_);
    call_ = text;
}

// The caller must hold mutex_, which is not recursive, so this takes no lock itself. An empty text
// still prints one line with the caption, and a final newline adds no blank one.
void ShellUi::printBox(const std::string& caption, const std::string& text) {
    // Every line carries its call, so that a box is never read as another call's.
    std::string_view rest = text;
    do {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The precision bounds the output to this line, because the view is not null-terminated at
        // its end.
        std::fprintf(s_.out, "%s: %s%s%.*s\n", call_.c_str(), caption.c_str(), caption.empty() ? "" : ": ",
                     int(line.size()), line.data());
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } while (!rest.empty());
    std::fflush(s_.out);
}

int ShellUi::show(const ui::MessageRequest& request) {
    std::lock_guard lock(mutex_);
    printBox(request.caption, request.text);

    Buttons buttons{};
    // Styles without a question return IDOK whatever the policy, and no answer is printed.
    if (!questionButtons(request.style, &buttons)) return ui::IDOK;
    bool yes = false;
    switch (policy_) {
    case Policy::Yes: yes = true; break;
    case Policy::No: yes = false; break;
    case Policy::Ask:
        // Nothing is read from the input here, and yes stays false.
        if (!s_.inIsTerminal) {
            std::fprintf(s_.err, "jbx-dispcall: %s: no terminal to ask \"%s\"; answered %s (--yes answers %s)\n",
                         call_.c_str(), lastLine(request.text).c_str(), buttons.noName, buttons.yesName);
            std::fflush(s_.err);
            break;
        }
        if (!s_.outIsTerminal) std::fprintf(s_.err, "%s\n", request.text.c_str());
        // The capital marks the answer that a bare Enter gives: "[y/N]" for Yes and No, "[r/C]"
        // for Retry and Cancel.
        std::fprintf(s_.err, "%s: %s or %s? [%c/%c] ", call_.c_str(), buttons.yesName, buttons.noName,
                     std::tolower(buttons.yesName[0]), std::toupper(buttons.noName[0]));
        std::fflush(s_.err);
        {
            std::string reply;
            for (int c; (c = std::fgetc(s_.in)) != EOF && c != '\n';) reply += static_cast<char>(c);
            reply = trimmed(reply);
            // The first letter decides, in either case: " Yes" and "y" accept, while an empty
            // reply, end of input or any other letter declines.
            yes = !reply.empty() && std::tolower(static_cast<unsigned char>(reply[0])) == std::tolower(buttons.yesName[0]);
        }
        break;
    }
    std::fprintf(s_.out, "%s: answered %s\n", call_.c_str(), yes ? buttons.yesName : buttons.noName);
    std::fflush(s_.out);
    return yes ? buttons.yes : buttons.no;
}

std::unique_ptr<ui::DialogWindow> ShellUi::createModeless(const ui::DialogTemplate& dialog) {
    // shared_from_this needs the shell to be owned by a shared_ptr already; otherwise it throws
    // std::bad_weak_ptr.
    return std::make_unique<ProgressWindow>(shared_from_this(), dialog);
}

// Asks nobody and ignores the policy: the first default button counts as pressed, or IDOK when
// there is none. The texts are joined by newlines so that printBox gives each its own prefixed
// line.
int ShellUi::runModal(const ui::DialogTemplate& dialog) {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& control : dialog.controls)
        if (control.kind == ui::ControlKind::Text && !control.text.empty())
            text += (text.empty() ? "" : "\n") + control.text;
    printBox(dialog.caption, text);
    for (const auto& control : dialog.controls)
        if (control.kind == ui::ControlKind::Button && control.defaultButton) return control.id;
    return ui::IDOK;
}

void ShellUi::progress(const std::string& line) {
    std::lock_guard lock(mutex_);
    // On a terminal each line overwrites the one before; elsewhere every step stands on a line of its own.
    if (s_.errIsTerminal)
        std::fprintf(s_.err, "\r\033[K%s: %s", call_.c_str(), line.c_str());
    else
        std::fprintf(s_.err, "%s: %s\n", call_.c_str(), line.c_str());
    std::fflush(s_.err);
    // Only the terminal form leaves the cursor on an unfinished line, so only then does
    // endProgress owe a newline.
    progressOpen_ = s_.errIsTerminal;
}

// Clearing the flag makes a second call add no further newline.
void ShellUi::endProgress() {
    std::lock_guard lock(mutex_);
    if (progressOpen_) std::fputc('\n', s_.err);
    std::fflush(s_.err);
    progressOpen_ = false;
}

}  // namespace dispcall
