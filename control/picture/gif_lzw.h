// A GIF image's LZW data expanded to palette indices in one pass. Each code's string is written
// whole, from the table (short strings are kept there) or copied from where it last appeared in the
// output, instead of being traced through a prefix chain; code widths
// and the table's limits follow giflib's line decoder, so a regular stream gives exactly what that
// decoder gives. Anything irregular is refused, for giflib to judge.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jbx::picture::gif {

// Bytes the output must hold beyond the indices asked for: the last string may run past them.
constexpr size_t kExpandSlack = 4096 + 64;
// Bytes the input must hold beyond its data (any value): the codes are read eight bytes at a time.
constexpr size_t kExpandInputPadding = 8;

// Expands the LZW data (the image's data sub-blocks joined, without their length bytes) with the
// given minimum code size into exactly `count` bytes at `out` (count + kExpandSlack bytes): each
// index i as rootValues[i] (256 entries), so a table can judge the pixels as they are expanded.
// Returns false, with `out` in any state, when the minimum code size is above 8, when a code is not
// yet in the table, or when the end code or the end of the data comes before `count` indices.
bool Expand(const uint8_t* data, size_t size, int minCodeSize, const uint8_t* rootValues, uint8_t* out, size_t count);

}  // namespace jbx::picture::gif
