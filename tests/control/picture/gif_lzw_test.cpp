// The GIF expander against giflib's own line decoder: every stream the expander takes gives exactly
// the indices giflib gives; irregular streams are refused (left to giflib) or, where taken, still
// agree.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "picture/gif_lzw.h"

namespace {

using jbx::picture::gif::Expand;
using jbx::picture::gif::kExpandInputPadding;
using jbx::picture::gif::kExpandSlack;
using Bytes = std::vector<uint8_t>;

struct Coding {
    int minCodeSize = 8;
    bool leadingClear = true;
    bool clearWhenFull = true;  // false: the table stays full ("deferred clear")
    int clearEvery = 0;         // codes between extra clears; 0 for none
};

// An LZW encoder that widens its codes by the same count as giflib's decoder.
Bytes Encode(const Bytes& pixels, const Coding& c) {
    const unsigned clear = 1u << c.minCodeSize, end = clear + 1;
    Bytes out;
    uint64_t acc = 0;
    int pending = 0;
    unsigned running = 0, bits = 0, widenAbove = 0, next = 0, sinceClear = 0;
    std::map<uint32_t, unsigned> table;
    auto reset = [&] {
        running = end + 1, bits = static_cast<unsigned>(c.minCodeSize) + 1, widenAbove = 1u << bits;
        next = end + 1, sinceClear = 0;
        table.clear();
    };
    auto emit = [&](unsigned code) {
        acc |= uint64_t{code} << pending;
        for (pending += static_cast<int>(bits); pending >= 8; pending -= 8, acc >>= 8) out.push_back(acc & 0xFF);
        if (running < 4097 && ++running > widenAbove && bits < 12) widenAbove <<= 1, ++bits;
    };
    reset();
    if (c.leadingClear) emit(clear), reset();
    unsigned current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const uint32_t key = current << 8 | pixels[i];
        if (const auto found = table.find(key); found != table.end()) {
            current = found->second;
            continue;
        }
        emit(current);
        ++sinceClear;
        if (next <= 4095) {
            table[key] = next++;
        } else if (c.clearWhenFull) {
            emit(clear), reset();
        }
        if (c.clearEvery && static_cast<int>(sinceClear) >= c.clearEvery) emit(clear), reset();
        current = pixels[i];
    }
    emit(current);
    emit(end);
    if (pending > 0) out.push_back(acc & 0xFF);
    return out;
}

// A GIF file around the LZW data: one image of width x height, the data in sub-blocks.
Bytes GifFile(int width, int height, int minCodeSize, const Bytes& data) {
    Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
    auto put16 = [&](int v) { f.push_back(v & 0xFF), f.push_back(v >> 8 & 0xFF); };
    put16(width), put16(height);
    f.push_back(0xF7), f.push_back(0), f.push_back(0);  // a global table of 256 colours
    for (int i = 0; i < 256; ++i) f.insert(f.end(), {static_cast<uint8_t>(i), 0, 0});
    f.push_back(0x2C);
    put16(0), put16(0), put16(width), put16(height);
    f.push_back(0);
    f.push_back(static_cast<uint8_t>(minCodeSize));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        f.push_back(static_cast<uint8_t>(n));
        f.insert(f.end(), data.begin() + static_cast<ptrdiff_t>(at), data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    f.push_back(0), f.push_back(0x3B);
    return f;
}

// giflib's line decoder over the file; nothing when it fails.
std::optional<Bytes> Giflib(const Bytes& file, int width, int height) {
    struct Input {
        const Bytes* bytes;
        size_t at;
    } input{&file, 0};
    auto read = [](GifFileType* gif, GifByteType* into, int count) {
        auto* in = static_cast<Input*>(gif->UserData);
        const size_t n = std::min(static_cast<size_t>(count), in->bytes->size() - in->at);
        std::memcpy(into, in->bytes->data() + in->at, n);
        in->at += n;
        return static_cast<int>(n);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&input, read, &error);
    if (!gif) return std::nullopt;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    bool ok = DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK;
    Bytes pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; ok && y < height; ++y) ok = DGifGetLine(gif, pixels.data() + static_cast<size_t>(y) * width, width) == GIF_OK;
    DGifCloseFile(gif, nullptr);
    if (!ok) return std::nullopt;
    return pixels;
}

// The expander over the data, each index i given as 255 - i so that the root table is seen to act;
// nothing when it refuses.
std::optional<Bytes> Expanded(const Bytes& data, int minCodeSize, size_t count) {
    Bytes padded = data;
    padded.resize(data.size() + kExpandInputPadding, 0xA5);
    uint8_t roots[256];
    for (int i = 0; i < 256; ++i) roots[i] = static_cast<uint8_t>(255 - i);
    Bytes buffer(count + kExpandSlack, 0x5A);
    if (!Expand(padded.data(), data.size(), minCodeSize, roots, buffer.data(), count)) return std::nullopt;
    Bytes out(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(count));
    for (auto& b : out) b = static_cast<uint8_t>(255 - b);
    return out;
}

Bytes Noise(size_t count, int colours, unsigned seed, int runs = 1) {
    std::mt19937 random(seed);
    Bytes pixels(count);
    for (size_t i = 0; i < count;) {
        const auto value = static_cast<uint8_t>(random() % static_cast<unsigned>(colours));
        const size_t run = 1 + random() % static_cast<unsigned>(runs);
        for (size_t k = 0; k < run && i < count; ++k) pixels[i++] = value;
    }
    return pixels;
}

struct Case {
    const char* label;
    int width, height;
    Bytes pixels;
    Coding coding;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    auto add = [&](const char* label, int w, int h, Bytes pixels, Coding c) {
        cases.push_back({label, w, h, std::move(pixels), c});
    };
    const size_t big = 640 * 480;
    add("256 colours of noise: the table fills and is cleared", 640, 480, Noise(big, 256, 1), {});
    add("the table stays full (no clear when full)", 640, 480, Noise(big, 256, 2), {8, true, false, 0});
    add("few colours in runs: long strings, short distances", 640, 480, Noise(big, 3, 3, 40), {2, true, false, 0});
    add("one colour: every string repeats the one before", 300, 200, Bytes(60000, 7), {8, true, true, 0});
    add("two colours, smallest code size, no leading clear", 333, 77, Noise(333 * 77, 2, 4, 5), {1, false, true, 0});
    add("four colours with a clear every 37 codes", 256, 256, Noise(65536, 4, 5, 3), {2, true, true, 37});
    add("sixteen colours, clear every 1000 codes, full table kept", 512, 300, Noise(512 * 300, 16, 6, 2), {4, false, false, 1000});
    add("a single pixel", 1, 1, Bytes{5}, {8, true, true, 0});
    for (int size = 1; size <= 8; ++size) {
        add("each code size", 97, 31, Noise(97 * 31, 1 << size, 10u + static_cast<unsigned>(size), 4), {size, true, true, 0});
    }
    return cases;
}

TEST(GifExpand, RegularStreamsGiveWhatGiflibGives) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(::testing::Message() << c.label << ", code size " << c.coding.minCodeSize);
        const Bytes data = Encode(c.pixels, c.coding);
        const auto reference = Giflib(GifFile(c.width, c.height, c.coding.minCodeSize, data), c.width, c.height);
        ASSERT_TRUE(reference.has_value());
        ASSERT_EQ(*reference, c.pixels) << "the encoder or giflib";
        const auto expanded = Expanded(data, c.coding.minCodeSize, c.pixels.size());
        ASSERT_TRUE(expanded.has_value()) << "a regular stream refused";
        EXPECT_EQ(*expanded, *reference);
    }
}

TEST(GifExpand, CodesBeyondTheLastPixelAreIgnoredAsGiflibIgnoresThem) {
    // The stream holds more pixels than the picture: its last string runs past it and codes follow.
    Bytes pixels = Noise(40 * 40 + 700, 16, 20, 3);
    const Bytes data = Encode(pixels, {4, true, true, 0});
    pixels.resize(40 * 40);
    const auto reference = Giflib(GifFile(40, 40, 4, data), 40, 40);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(*reference, pixels);
    const auto expanded = Expanded(data, 4, pixels.size());
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(*expanded, pixels);
}

TEST(GifExpand, StreamsThatEndEarlyOrNameUnknownCodesAreRefused) {
    const Bytes pixels = Noise(64 * 64, 16, 30, 3);
    const Bytes data = Encode(pixels, {4, true, true, 0});
    // Cut short: the data ends before the last pixel.
    EXPECT_FALSE(Expanded(Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(data.size() / 2)), 4, pixels.size()));
    // The end code at once.
    EXPECT_FALSE(Expanded(Bytes{0x30, 0x02}, 4, 1));  // clear (16), then end (17), in 5-bit codes
    // A first code past the table.
    EXPECT_FALSE(Expanded(Bytes{0x1F, 0x00}, 4, 1));
    // A code size giflib does not take.
    EXPECT_FALSE(Expanded(data, 9, pixels.size()));
}

TEST(GifExpand, DamagedStreamsTakenAgreeWithGiflib) {
    // Bytes changed at random in regular streams: where the expander takes one, giflib decodes it to
    // the same indices; the rest is giflib's to judge.
    std::mt19937 random(40);
    int taken = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        const int colours = round % 2 ? 256 : 8;
        const int w = 50 + round % 7, h = 40;
        const Bytes pixels = Noise(static_cast<size_t>(w * h), colours, 100u + static_cast<unsigned>(round), 1 + round % 5);
        const int size = colours == 256 ? 8 : 3;
        Bytes data = Encode(pixels, {size, round % 3 != 0, round % 4 != 0, round % 5 == 0 ? 50 : 0});
        for (int k = 0; k < 1 + round % 3; ++k) data[random() % data.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        const auto expanded = Expanded(data, size, pixels.size());
        if (!expanded) {
            ++refused;
            continue;
        }
        ++taken;
        const auto reference = Giflib(GifFile(w, h, size, data), w, h);
        ASSERT_TRUE(reference.has_value()) << "round " << round << ": taken, but giflib fails";
        ASSERT_EQ(*expanded, *reference) << "round " << round;
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
