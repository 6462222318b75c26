// The user interface of jbx-dispcall: every box and dialog a member shows is printed with the call that
// showed it, questions are answered from the command line or, on a terminal, by the person at it, and
// progress windows print their progress on standard error.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "ui/dialog_gateway.h"
#include "ui/messagebox.h"

namespace dispcall {

class ShellUi : public ui::MessageBoxes, public ui::DialogGateway, public std::enable_shared_from_this<ShellUi> {
public:
    enum class Policy { Ask, Yes, No };

    struct Streams {
        std::FILE* out = stdout;  // boxes and answers, beside the results
        std::FILE* err = stderr;  // prompts, notes and progress
        std::FILE* in = stdin;    // the answers typed at a terminal
        bool inIsTerminal = false;
        bool outIsTerminal = false;
        bool errIsTerminal = false;
    };

    // With Ask, a question is put to the person at the terminal when `in` is one (its text repeated with
    // the prompt when `out` is not that terminal); without a terminal it is answered No, with a note.
    ShellUi(Policy policy, Streams streams) : policy_(policy), s_(streams) {}

    // The call whose boxes and windows follow, as written.
    void setCall(const std::string& text);

    int show(const ui::MessageRequest& request) override;
    // A progress window: its caption and texts go to standard error once shown, again at each repaint
    // that changed them (overwriting the line on a terminal).
    std::unique_ptr<ui::DialogWindow> createModeless(const ui::DialogTemplate& dialog) override;
    // A modal dialog (the about box): its caption and texts, as a box without question.
    int runModal(const ui::DialogTemplate& dialog) override;

    // For the windows: prints one progress line, or ends it on a terminal.
    void progress(const std::string& line);
    void endProgress();

private:
    void printBox(const std::string& caption, const std::string& text);

    std::mutex mutex_;
    Policy policy_;
    Streams s_;
    std::string call_;
    bool progressOpen_ = false;  // a progress line stands unfinished on the terminal
};

}  // namespace dispcall
