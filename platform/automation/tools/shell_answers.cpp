/*
 * Prints message boxes to a stream and picks the button each one returns. show writes the text
 * line by line behind the string that setCall stored, turns the style into a pair of buttons with
 * questionButtons, and lets the policy or a line typed at the terminal choose between the two. One
 * mutex is held for the whole of show, the wait for a reply included, so setCall must come before
 * the box it labels and blocks while a question is open.
 */
#include "shell_answers.h"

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
    switch (style & ui::MB_TYPEMASK) {
    case ui::MB_YESNO:
    case ui::MB_YESNOCANCEL: *buttons = {ui::IDYES, ui::IDNO, "Yes", "No"}; return true;
    case ui::MB_OKCANCEL: *buttons = {ui::IDOK, ui::IDCANCEL, "OK", "Cancel"}; return true;
    case ui::MB_RETRYCANCEL: *buttons = {ui::IDRETRY, ui::IDCANCEL, "Retry", "Cancel"}; return true;
    case ui::MB_ABORTRETRYIGNORE: *buttons = {ui::IDRETRY, ui::IDABORT, "Retry", "Abort"}; return true;
    default: return false;
    }
}

// The question itself stands in the box's last line.
std::string lastLine(std::string_view text) {
    // Without a newline the whole text is returned; "Disk full\nRetry?" gives "Retry?".
    const size_t end = text.rfind('\n');
    return std::string(end == std::string_view::npos ? text : text.substr(end + 1));
}

}  // namespace

void ShellAnswers::setCall(const std::string& text) {
    std::lock_guard lock(mutex_);
    call_ = text;
}

int ShellAnswers::show(const ui::MessageRequest& request) {
    std::lock_guard lock(mutex_);
    // Every line of the box carries its call, so that a box is never read as another call's.
    std::string_view text = request.text;
    // The test stands at the end so that an empty text still prints one line with the caption;
    // "a\nb\n" prints two lines, as nothing is left after its final newline.
    do {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        std::fprintf(out_, "%s: %s%s%.*s\n", call_.c_str(), request.caption.c_str(), request.caption.empty() ? "" : ": ",
                     int(line.size()), line.data());
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    } while (!text.empty());
    std::fflush(out_);

    Buttons buttons{};
    if (!questionButtons(request.style, &buttons)) return ui::IDOK;
    bool yes = false;
    switch (policy_) {
    case Policy::Yes: yes = true; break;
    case Policy::No: yes = false; break;
    case Policy::Ask:
        if (!terminal_) {
            std::fprintf(err_, "jbx-dispcall: %s: no terminal to ask \"%s\"; answered %s (--yes answers %s)\n",
                         call_.c_str(), lastLine(request.text).c_str(), buttons.noName, buttons.yesName);
            std::fflush(err_);
            yes = false;
            break;
        }
        if (!outIsTerminal_) std::fprintf(err_, "%s\n", request.text.c_str());
        std::fprintf(err_, "%s: %s or %s? [%c/%c] ", call_.c_str(), buttons.yesName, buttons.noName,
                     std::tolower(buttons.yesName[0]),
                     std::toupper(buttons.noName[0]));
        std::fflush(err_);
        {
            std::string reply;
            // The int keeps EOF distinct from a character; reading stops at the newline, which
            // leaves later lines for later questions.
            for (int c; (c = std::fgetc(in_)) != EOF && c != '\n';) reply += static_cast<char>(c);
            while (!reply.empty() && std::isspace(static_cast<unsigned char>(reply.back()))) reply.pop_back();
            size_t start = 0;
            while (start < reply.size() && std::isspace(static_cast<unsigned char>(reply[start]))) ++start;
            const char first = start < reply.size() ? static_cast<char>(std::tolower(reply[start])) : '\0';
            // Only the first non-blank character counts; an empty line or end of input leaves
            // '\0', which declines.
            yes = first == std::tolower(buttons.yesName[0]);
        }
        break;
    }
    std::fprintf(out_, "%s: answered %s\n", call_.c_str(), yes ? buttons.yesName : buttons.noName);
    std::fflush(out_);
    return yes ? buttons.yes : buttons.no;
}

}  // namespace dispcall
