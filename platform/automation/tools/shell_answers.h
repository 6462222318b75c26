// The message boxes of jbx-dispcall: every box a member shows is printed with the call that showed it,
// and questions are answered from the command line or, on a terminal, by the person at it.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "ui/messagebox.h"

namespace dispcall {

class ShellAnswers : public ui::MessageBoxes {
public:
    enum class Policy { Ask, Yes, No };

    // `out` gets the boxes and answers, `err` the prompts and notes. With Ask, a question is put to the
    // person at the terminal when `in` is one (`terminal`), and its text is shown with the prompt when
    // `out` is not that terminal; otherwise it is answered No.
    ShellAnswers(Policy policy, std::FILE* out, std::FILE* err, std::FILE* in, bool terminal, bool outIsTerminal)
        : policy_(policy), out_(out), err_(err), in_(in), terminal_(terminal), outIsTerminal_(outIsTerminal) {}

    // The call whose boxes follow, as written.
    void setCall(const std::string& text);
    int show(const ui::MessageRequest& request) override;

private:
    std::mutex mutex_;
    Policy policy_;
    std::FILE* out_;
    std::FILE* err_;
    std::FILE* in_;
    bool terminal_;
    bool outIsTerminal_;
    std::string call_;
};

}  // namespace dispcall
