// The parts that extend the main window. Each adds one line here.
#include "gui/extensions.h"

#include "gui/mdi_korb.h"

namespace program {

void installExtensions(MDI_KORB& window) { (void)window; }

}  // namespace program
