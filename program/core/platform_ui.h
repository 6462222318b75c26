// The program's questions through platform/ui: message boxes (the program's title where a box gives none),
// the common file dialog, the hourglass and the help launcher, whichever implementation is installed there
// (the Qt adapters in the program, recorders in tests).
#pragma once

#include "core/program_ui.h"

namespace program {

class PlatformUi : public ProgramUi {
public:
    int messageBox(const std::string& text, const std::string& caption, uint32_t style) override;
    ui::FileDialogAnswer fileDialog(const ui::FileDialogRequest& request) override;
    void setBusy(bool busy) override;
    void showHelp(const std::string& path) override;
};

}  // namespace program
