#include "dialogs/about.h"

#include "dialogs/resources.h"

namespace jbx {

void ShowAboutDialog() { dialogs::dialogGateway()->runModal(aboutBoxTemplate()); }

}  // namespace jbx
