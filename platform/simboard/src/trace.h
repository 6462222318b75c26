// The trace file of the simulated devices (JBX_SIM_TRACE), which boards and chips share.
#pragma once

#include <string>

namespace simboard {

// Appends one line; boards and processes sharing the file interleave whole lines.
void appendTrace(const std::string& path, const std::string& line);

}  // namespace simboard
