// Shared between the stand-in's own sources.
#pragma once

namespace wdm::detail {

void resetIoFaults();

}  // namespace wdm::detail
