#include "picture/gif_lzw.h"

#include <cstring>

namespace jbx::picture::gif {

namespace {

constexpr unsigned kLargestCode = 4095;  // codes are at most 12 bits wide
constexpr unsigned kWidest = 12;

// Copies `length` bytes from out + from to out + to (from < to). The string at `from` either ends
// at or before `to`, or is the one that repeats its own first byte (to = from + length - 1): wide
// copies only where the distance lets every byte they read be final. Their overrun lands in bytes
// the next strings overwrite, or in the slack.
inline void CopyString(uint8_t* out, size_t to, size_t from, uint32_t length) {
    uint8_t* d = out + to;
    const uint8_t* s = out + from;
    const size_t distance = to - from;
    if (distance >= 16) {
        for (uint32_t i = 0; i < length; i += 16) std::memcpy(d + i, s + i, 16);
    } else if (distance >= 8) {
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
    } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
    }
}

// A string of the table: its first eight bytes (the whole string when shorter, zeros after), where
// it last stood in the output and how long it is. Short strings are written from the entry itself,
// so nothing is read back from bytes just written; longer ones are copied from the output.
struct Entry {
    uint64_t head;
    uint32_t at;
    uint32_t length;
};

}  // namespace

bool Expand(const uint8_t* data, size_t size, int minCodeSize, const uint8_t* rootValues, uint8_t* out, size_t count) {
    if (minCodeSize < 0 || minCodeSize > 8) return false;
    const unsigned clear = 1u << minCodeSize;
    const unsigned end = clear + 1;
    const unsigned firstBits = static_cast<unsigned>(minCodeSize) + 1;

    // Entry c is defined for c < clear (the single indices) and for end < c <= end + filled.
    Entry table[kLargestCode + 1];
    for (unsigned r = 0; r < clear; ++r) table[r] = {rootValues[r], 0, 1};
    unsigned filled = 0;

    // giflib counts every code read, the first after a clear too, and widens the codes when the count
    // passes the current width; the count stops two above the largest code.
    unsigned running = end + 1;
    unsigned bits = firstBits;
    unsigned widenAbove = 1u << bits;

    bool havePrevious = false;
    Entry previous{0, 0, 0};

    const uint64_t totalBits = static_cast<uint64_t>(size) * 8;
    uint64_t bitAt = 0;
    size_t pos = 0;
    while (pos < count) {
        if (bitAt + bits > totalBits) return false;
        uint64_t word;
        std::memcpy(&word, data + (bitAt >> 3), sizeof word);
        const unsigned code = static_cast<unsigned>(word >> (bitAt & 7)) & ((1u << bits) - 1);
        bitAt += bits;
        if (running < kLargestCode + 2 && ++running > widenAbove && bits < kWidest) {
            widenAbove <<= 1;
            ++bits;
        }

        if (code == clear) {
            filled = 0;
            running = end + 1;
            bits = firstBits;
            widenAbove = 1u << bits;
            havePrevious = false;
            continue;
        }
        const unsigned next = end + 1 + filled;  // the entry this code adds
        if (code == end || code > next || (code == next && !havePrevious)) return false;  // not in the table
        if (havePrevious && next <= kLargestCode) {
            // The previous string and this one's first byte; a code naming this very entry starts with
            // the previous string's first byte.
            const uint64_t first = (code == next ? previous.head : table[code].head) & 0xFF;
            const uint64_t head = previous.length < 8 ? previous.head | first << (8 * previous.length) : previous.head;
            table[next] = {head, previous.at, previous.length + 1};
            ++filled;
        }

        const Entry string = table[code];
        if (string.length <= 8) {
            std::memcpy(out + pos, &string.head, 8);
        } else {
            CopyString(out, pos, string.at, string.length);
        }
        havePrevious = true;
        previous = {string.head, static_cast<uint32_t>(pos), string.length};
        pos += string.length;
    }
    return true;
}

}  // namespace jbx::picture::gif
