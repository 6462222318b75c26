// The picture preview's grey threshold on the 0 to 255 scale, program-wide. Start-up sets it to the
// default, the threshold dialog changes it, and the preview of the next inserted picture reads it;
// thumbnails already drawn keep the threshold they were drawn with.
#pragma once

#include <cstdint>

namespace program {

constexpr int16_t kDefaultCutoff = 40;
constexpr int16_t kMinCutoff = 40;   // the threshold dialog's range
constexpr int16_t kMaxCutoff = 200;

inline int16_t g_iCutoff = kDefaultCutoff;

}  // namespace program
