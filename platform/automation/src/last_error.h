// The reason behind the last failing registry operation, class lookup or module load of this thread.
#pragma once

#include <sys/stat.h>

#include <string>

namespace automation {
class RegistryStore;
}

namespace automation::detail {

void setLastError(std::string why);
inline void clearLastError() { setLastError({}); }

// Why a file that holds or names code to be run may not be trusted, "" when it may: it is writable by
// its group or by others, or owned by another user than the caller or root (as careful loaders judge).
// Names the owner and the mode.
std::string untrustedReason(const struct stat& info);

// "<what> is not registered in the class registry <path>[, which does not exist]; register ..."
std::string notRegisteredText(const std::string& what, const RegistryStore& store);

}  // namespace automation::detail
