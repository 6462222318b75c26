/*
 * Works on one row of pixels at a time: judges each pixel on or off into a byte of 1 or 0, widens
 * packed three-byte pixels to 32-bit words, and merges rows or neighbouring pixels by bitwise AND.
 * The judging and widening calls go through one table of function pointers, filled at first use
 * from what the processor supports. Vector kernels handle whole blocks and pass the remainder to a
 * narrower kernel, ending in the plain loops, so each variant must give exactly the plain loop's
 * result. The AND functions are ordinary loops outside the table.
 */
#include "picture/pixel_rows.h"

#include "picture/frame_layout.h"

#if defined(__x86_64__) || defined(__i386__)
#define JBX_X86 1
#include <immintrin.h>
#endif

namespace jbx::picture::rows {

namespace {

// ---- plain loops: the reference and the fallback ----

constexpr uint32_t ArgbToColour(uint32_t p) { return (p >> 16 & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16; }

// The top byte is masked off because it is not part of the colour and would otherwise swamp the
// comparison.
void PlainOnFromColourValues(const uint32_t* px, int n, uint8_t* on) {
    for (int i = 0; i < n; ++i) on[i] = frame::IsOn(px[i] & 0xFFFFFF) ? 1 : 0;
}
// Red and blue change places and alpha is dropped before the test: 0xFF112233 is judged as
// 0x332211.
void PlainOnFromArgb(const uint32_t* px, int n, uint8_t* on) {
    for (int i = 0; i < n; ++i) on[i] = frame::IsOn(ArgbToColour(px[i])) ? 1 : 0;
}
void PlainOnFromBgr(const uint8_t* bgr, int n, uint8_t* on) {
    for (int i = 0; i < n; ++i, bgr += 3) {
        on[i] = frame::IsOn(uint32_t{bgr[2]} | uint32_t{bgr[1]} << 8 | uint32_t{bgr[0]} << 16) ? 1 : 0;
    }
}
// The first byte lands lowest, so bytes 33 22 11 (hex) become 0x00112233; the top byte is zero,
// not opaque alpha.
void PlainBgrToArgb(const uint8_t* bgr, int n, uint32_t* out) {
    for (int i = 0; i < n; ++i, bgr += 3) out[i] = uint32_t{bgr[0]} | uint32_t{bgr[1]} << 8 | uint32_t{bgr[2]} << 16;
}

#if JBX_X86

// Four masks of 0 / -1 (16 pixels) to 16 bytes of 0 / 1. Masked to 24 bits, values compare the same
// signed or unsigned.
inline __m128i OnBytes(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    // Signed saturation leaves 0 and -1 unchanged at both narrowing steps, and within 128 bits the
    // packs keep pixel order.
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, c3));
    return _mm_and_si128(bytes, _mm_set1_epi8(1));
}

// The same swap as ArgbToColour on four pixels, done with shifts and masks because SSE2 has no
// byte shuffle. The top byte ends as zero, which the signed comparison relies on.
inline __m128i ColourOf(__m128i argb) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i blue = _mm_slli_epi32(_mm_and_si128(argb, byte), 16);
    const __m128i green = _mm_and_si128(argb, _mm_set1_epi32(0xFF00));
    const __m128i red = _mm_and_si128(_mm_srli_epi32(argb, 16), byte);
    return _mm_or_si128(_mm_or_si128(blue, green), red);
}

template <bool argb>
void Sse2On(const uint32_t* px, int n, uint8_t* on) {
    const __m128i mask = _mm_set1_epi32(0xFFFFFF);
    const __m128i threshold = _mm_set1_epi32(static_cast<int>(frame::kOnThreshold));
    int i = 0;
    // Only full blocks of 16 are taken, so nothing is read or written past n; with n = 37 the loop
    // covers 32 pixels and the plain loop below the last 5.
    for (; i + 16 <= n; i += 16) {
        __m128i c[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 4 * k));
            // Strictly greater than the threshold; this must agree with frame::IsOn, which judges
            // the tail of the same row.
            c[k] = _mm_cmpgt_epi32(argb ? ColourOf(v) : _mm_and_si128(v, mask), threshold);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(on + i), OnBytes(c[0], c[1], c[2], c[3]));
    }
    if (argb) {
        PlainOnFromArgb(px + i, n - i, on + i);
    } else {
        PlainOnFromColourValues(px + i, n - i, on + i);
    }
}

// 0xAARRGGBB to the colour value 0x00BBGGRR in one byte shuffle (within each 128-bit lane).
__attribute__((target("avx2"))) inline __m256i ColourOf256(__m256i argb) {
    // Indices run from the lowest byte up, and -1 writes a zero, which clears alpha. The pattern
    // appears twice because the shuffle cannot cross lanes.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,  //
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    return _mm256_shuffle_epi8(argb, order);
}

template <bool argb>
__attribute__((target("avx2"))) void Avx2On(const uint32_t* px, int n, uint8_t* on) {
    const __m256i mask = _mm256_set1_epi32(0xFFFFFF);
    const __m256i threshold = _mm256_set1_epi32(static_cast<int>(frame::kOnThreshold));
    // packs works within 128-bit lanes: this puts the 4-byte groups back in pixel order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i c[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i + 8 * k));
            c[k] = _mm256_cmpgt_epi32(argb ? ColourOf256(v) : _mm256_and_si256(v, mask), threshold);
        }
        // After both packs the 4-byte groups hold pixels 0-3, 8-11, 16-19, 24-27, then 4-7, 12-15,
        // 20-23, 28-31; taking groups 0, 4, 1, 5 and so on restores the order.
        const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3]));
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(on + i), _mm256_and_si256(ordered, _mm256_set1_epi8(1)));
    }
    // At most 31 pixels remain: one more block of 16 if it fits, then the plain loop.
    Sse2On<argb>(px + i, n - i, on + i);
}

// Four pixels of three bytes from a 16-byte load, as colour values (red lowest) or as 0x00RRGGBB.
__attribute__((target("ssse3"))) inline __m128i Bgr4(const uint8_t* p, __m128i shuffle) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), shuffle);
}

// A 16-byte load at pixel i reads 4 bytes past the 4 pixels it uses: the vector loop stops while
// those bytes still belong to the row.
constexpr int VectorPixels(int n, int step) { return n >= step + 2 ? (n - 2) / step * step : 0; }

__attribute__((target("ssse3"))) void Ssse3OnFromBgr(const uint8_t* bgr, int n, uint8_t* on) {
    const __m128i toColour = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i threshold = _mm_set1_epi32(static_cast<int>(frame::kOnThreshold));
    // The last load of a block starts at byte 36 and ends at byte 52. A row of 17 pixels has only
    // 51 bytes, so it goes wholly to the plain loop; 18 pixels give 54 bytes and one vector block.
    const int vector = VectorPixels(n, 16);
    for (int i = 0; i < vector; i += 16) {
        const uint8_t* p = bgr + 3 * i;
        const __m128i c0 = _mm_cmpgt_epi32(Bgr4(p, toColour), threshold);
        const __m128i c1 = _mm_cmpgt_epi32(Bgr4(p + 12, toColour), threshold);
        const __m128i c2 = _mm_cmpgt_epi32(Bgr4(p + 24, toColour), threshold);
        const __m128i c3 = _mm_cmpgt_epi32(Bgr4(p + 36, toColour), threshold);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(on + i), OnBytes(c0, c1, c2, c3));
    }
    PlainOnFromBgr(bgr + 3 * vector, n - vector, on + vector);
}

__attribute__((target("ssse3"))) void Ssse3BgrToArgb(const uint8_t* bgr, int n, uint32_t* out) {
    // The bytes already lie in the wanted order, so they are only spread out, with a zero after
    // every third.
    const __m128i toArgb = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Six pixels (18 bytes) are the fewest that allow a 16-byte load here; five hold only 15.
    const int vector = VectorPixels(n, 4);
    for (int i = 0; i < vector; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Bgr4(bgr + 3 * i, toArgb));
    }
    PlainBgrToArgb(bgr + 3 * vector, n - vector, out + vector);
}

// The defaults need no more than SSE2. Kernels built for a higher instruction set are installed
// only after the matching processor check, since running one elsewhere would be an illegal
// instruction.
struct Kernels {
    void (*onFromColour)(const uint32_t*, int, uint8_t*) = Sse2On<false>;
    void (*onFromArgb)(const uint32_t*, int, uint8_t*) = Sse2On<true>;
    void (*onFromBgr)(const uint8_t*, int, uint8_t*) = PlainOnFromBgr;
    void (*bgrToArgb)(const uint8_t*, int, uint32_t*) = PlainBgrToArgb;

    Kernels() {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3")) {
            onFromBgr = Ssse3OnFromBgr;
            bgrToArgb = Ssse3BgrToArgb;
        }
        // The three-byte kernels have no AVX2 form and keep the choice made above.
        if (__builtin_cpu_supports("avx2")) {
            onFromColour = Avx2On<false>;
            onFromArgb = Avx2On<true>;
        }
    }
};

#else

struct Kernels {
    void (*onFromColour)(const uint32_t*, int, uint8_t*) = PlainOnFromColourValues;
    void (*onFromArgb)(const uint32_t*, int, uint8_t*) = PlainOnFromArgb;
    void (*onFromBgr)(const uint8_t*, int, uint8_t*) = PlainOnFromBgr;
    void (*bgrToArgb)(const uint8_t*, int, uint32_t*) = PlainBgrToArgb;
};

#endif

// A function-local static is built once, on the first call, even when several threads arrive
// together.
const Kernels& kernels() {
    static const Kernels k;
    return k;
}

}  // namespace

void OnFromColourValues(const uint32_t* pixels, int count, uint8_t* on) { kernels().onFromColour(pixels, count, on); }
void OnFromArgb(const uint32_t* pixels, int count, uint8_t* on) { kernels().onFromArgb(pixels, count, on); }
void OnFromBgr(const uint8_t* bgr, int count, uint8_t* on) { kernels().onFromBgr(bgr, count, on); }
void BgrToArgb(const uint8_t* bgr, int count, uint32_t* out) { kernels().bgrToArgb(bgr, count, out); }

// White (all colour bits set) leaves the accumulator unchanged, while a zero bit in either row
// stays zero.
void AndInto(uint32_t* acc, const uint32_t* row, int count) {
    for (int i = 0; i < count; ++i) acc[i] &= row[i];
}

// On bytes of 0 and 1, a pixel stays on only if it is on in both rows.
void AndBytesInto(uint8_t* acc, const uint8_t* row, int count) {
    for (int i = 0; i < count; ++i) acc[i] &= row[i];
}

// Reduces each run of k neighbouring words to one, reading k * count words; k must be at least 1,
// as the first word of a group is read unconditionally. With k = 3, out[1] is in[3] & in[4] &
// in[5].
void AndGroups(const uint32_t* in, int k, int count, uint32_t* out) {
    if (k == 2) {
        for (int c = 0; c < count; ++c) out[c] = in[2 * c] & in[2 * c + 1];
        return;
    }
    for (int c = 0; c < count; ++c) {
        const uint32_t* group = in + static_cast<ptrdiff_t>(k) * c;
        uint32_t value = group[0];
        for (int i = 1; i < k; ++i) value &= group[i];
        out[c] = value;
    }
}

}  // namespace jbx::picture::rows
