// The run settings: never stored, so every start begins from the defaults that InitRunDefaults sets.
#pragma once

#include <cstdint>

namespace program {

struct RunSettings {
    int16_t g_iCmdDelay = 0;   // ms after every command of a pass, 0 to 30000
    int16_t g_iExecDelay = 0;  // ms between passes, 0 to 30000
    bool g_bContinuous = true;
    int16_t g_iIterations = 1;
};

inline void InitRunDefaults(RunSettings& s) {
    s.g_bContinuous = true;
    s.g_iCmdDelay = 0;
    s.g_iExecDelay = 0;
    s.g_iIterations = 1;
}

}  // namespace program
