// The picture preview's grey threshold on the 0 to 255 scale: its default and the threshold dialog's
// range. The value itself is ProgramState::g_iCutoff.
#pragma once

#include <cstdint>

namespace program {

constexpr int16_t kDefaultCutoff = 40;
constexpr int16_t kMinCutoff = 40;   // the threshold dialog's range
constexpr int16_t kMaxCutoff = 200;

}  // namespace program
