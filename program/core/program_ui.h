// What the program's logic asks of the person at the screen: message boxes, the common file dialog, the
// busy pointer and the help file. main() hands the session the implementation over platform/ui
// (core/platform_ui.h); tests hand it the same one with platform/ui's recorders installed.
#pragma once

#include <cstdint>
#include <string>

#include "ui/filedialog.h"
#include "ui/messagebox.h"

namespace program {

// The title of a box that the program shows without one of its own.
inline constexpr const char* kProgramTitle = "Veltrix 4700";

class ProgramUi {
public:
    virtual ~ProgramUi() = default;
    // Returns the button chosen (ui::IDYES, ...); an empty caption shows the program's title.
    virtual int messageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
    virtual ui::FileDialogAnswer fileDialog(const ui::FileDialogRequest& request) = 0;
    virtual void setBusy(bool busy) = 0;  // the main window's hourglass
    virtual void showHelp(const std::string& path) = 0;
};

// Sets the hourglass for a scope and puts the default pointer back on every way out.
class BusyScope {
public:
    explicit BusyScope(ProgramUi& ui) : ui_(ui) { ui_.setBusy(true); }
    ~BusyScope() { ui_.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    ProgramUi& ui_;
};

}  // namespace program
