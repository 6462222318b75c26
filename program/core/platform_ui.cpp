// The program's questions through platform/ui.
#include "core/platform_ui.h"

#include "ui/helplauncher.h"
#include "ui/pointer.h"

namespace program {

// Only an empty caption is replaced; the chosen button comes back as it is.
int PlatformUi::messageBox(const std::string& text, const std::string& caption, uint32_t style) {
    return ui::MessageBox(text, caption.empty() ? kProgramTitle : caption, style);
}

ui::FileDialogAnswer PlatformUi::fileDialog(const ui::FileDialogRequest& request) {
    // Here and below, the adapter is asked for at each call and not kept, so this class holds no
    // state.
    return ui::fileDialogs()->show(request);
}

void PlatformUi::setBusy(bool busy) { ui::busyPointer()->setBusy(busy); }

void PlatformUi::showHelp(const std::string& path) { ui::helpLauncher()->showHelp(path); }

}  // namespace program
