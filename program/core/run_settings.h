// The run settings: how long to wait after every command and between passes, and how many passes to run.
// Never stored: every program start begins with the defaults. The configuration dialog edits them.
#pragma once

#include <cstdint>

namespace jbx {

inline int16_t g_iCmdDelay = 0;      // ms after every command of a run-mode pass, 0 to 30000
inline int16_t g_iExecDelay = 0;     // ms between passes, 0 to 30000
inline bool g_bContinuous = true;    // repeat passes until Stop; when false, run g_iIterations passes
inline int16_t g_iIterations = 1;    // passes when g_bContinuous is false

inline void InitRunDefaults() {
    g_bContinuous = true;
    g_iCmdDelay = 0;
    g_iExecDelay = 0;
    g_iIterations = 1;
}

}  // namespace jbx
