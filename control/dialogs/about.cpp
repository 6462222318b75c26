/*
 * Runs the about-box template modally, so the caller waits until it closes.
 */
#include "dialogs/about.h"

#include "dialogs/resources.h"

namespace jbx {

void ShowAboutDialog() { ui::dialogGateway()->runModal(aboutBoxTemplate()); }

}  // namespace jbx
