#include "picture/gif_lzw.h"

#include <cstring>

namespace jbx::picture::gif {

namespace {

constexpr unsigned kLargestCode = 4095;  // codes are at most 12 bits wide
constexpr unsigned kWidest = 12;
constexpr size_t kRoots = 256;  // the single-index strings, at the start of the head

static_assert(kExpandHead >= kRoots + 16, "a root's string lies at least 16 bytes before any output");

// Copies `length` bytes from base + from to base + to (from < to). The string at `from` either ends
// at or before `to`, or is the one that repeats its own first byte (to = from + length - 1): wide
// copies only where the distance lets every byte they read be final. Their overrun lands in bytes
// the next strings overwrite, or in the slack.
inline void CopyString(uint8_t* base, size_t to, size_t from, uint32_t length) {
    uint8_t* d = base + to;
    const uint8_t* s = base + from;
    const size_t distance = to - from;
    if (distance >= 16) {
        for (uint32_t i = 0; i < length; i += 16) std::memcpy(d + i, s + i, 16);
    } else if (distance >= 8) {
        for (uint32_t i = 0; i < length; i += 8) std::memcpy(d + i, s + i, 8);
    } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
    }
}

// A string of the table: where it last appeared (from the head's start) and how long it is.
struct Entry {
    uint32_t at;
    uint32_t length;
};

}  // namespace

bool Expand(const uint8_t* data, size_t size, int minCodeSize, const uint8_t* rootValues, uint8_t* out, size_t count) {
    if (minCodeSize < 0 || minCodeSize > 8) return false;
    const unsigned clear = 1u << minCodeSize;
    const unsigned end = clear + 1;
    const unsigned firstBits = static_cast<unsigned>(minCodeSize) + 1;

    // Every string is copied from where it stands: the single indices from the head, the others from
    // the output. Entry c is defined for c < clear and for end < c <= end + filled.
    uint8_t* const base = out - kExpandHead;
    Entry table[kLargestCode + 1];
    for (unsigned r = 0; r < clear; ++r) {
        base[r] = rootValues[r];
        table[r] = {r, 1};
    }
    unsigned filled = 0;

    // giflib counts every code read, the first after a clear too, and widens the codes when the count
    // passes the current width; the count stops two above the largest code.
    unsigned running = end + 1;
    unsigned bits = firstBits;
    unsigned widenAbove = 1u << bits;

    bool havePrevious = false;
    Entry previous{0, 0};

    const uint64_t totalBits = static_cast<uint64_t>(size) * 8;
    uint64_t bitAt = 0;
    const size_t last = kExpandHead + count;
    size_t pos = kExpandHead;
    while (pos < last) {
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
        // The entry this code adds: the previous string followed by this one's first byte, which is
        // about to stand right after it. Made first, so that a code naming it finds it.
        const unsigned next = end + 1 + filled;
        if (havePrevious && next <= kLargestCode) {
            table[next] = {previous.at, previous.length + 1};
            ++filled;
        }
        if (code == end || code > end + filled) return false;  // the end code, or a code not in the table

        const Entry string = table[code];
        if (string.length <= 16 && pos - string.at >= 16) {
            std::memcpy(base + pos, base + string.at, 16);
        } else {
            CopyString(base, pos, string.at, string.length);
        }
        havePrevious = true;
        previous = {static_cast<uint32_t>(pos), string.length};
        pos += string.length;
    }
    return true;
}

}  // namespace jbx::picture::gif
