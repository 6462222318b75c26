// The reason behind the last failing registry operation, class lookup or module load of this thread.
#pragma once

#include <string>

namespace automation {
class RegistryStore;
}

namespace automation::detail {

void setLastError(std::string why);
inline void clearLastError() { setLastError({}); }

// "<what> is not registered in the class registry <path>[, which does not exist]; register ..."
std::string notRegisteredText(const std::string& what, const RegistryStore& store);

}  // namespace automation::detail
