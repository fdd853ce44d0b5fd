#include "yv12_to_rgb24.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// 13-bit fixed point. Every product and sum fits a 32-bit lane, so the
// vector ways work the tables' own integers, not an approximation.
constexpr int kLuma = 9535;
constexpr int kUBlue = 16531;
constexpr int kUGreen = 3203;
constexpr int kVGreen = 6660;
constexpr int kVRed = 13074;

struct Tables {
    int y[256];
    int uBlue[256];
    int uGreen[256];
    int vGreen[256];
    int vRed[256];
    Tables() {
        for (int i = 0; i < 256; ++i) {
            y[i] = (i - 16) * kLuma;
            uBlue[i] = (i - 128) * kUBlue;
            uGreen[i] = (i - 128) * kUGreen;
            vGreen[i] = (i - 128) * kVGreen;
            vRed[i] = (i - 128) * kVRed;
        }
    }
};

// Filled once, on first use, safely when two threads convert at once.
const Tables& ColourTables() {
    static const Tables t;
    return t;
}

inline BYTE Clamp(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Two source rows and the chroma row both share.
struct PairSource {
    const BYTE* y0;
    const BYTE* y1;
    const BYTE* u;
    const BYTE* v;
};

// A row pair on its way to two rows of 3-byte pixels.
struct RowPair : PairSource {
    BYTE* d0;
    BYTE* d1;
};

struct Rgb {
    int r, g, b;
};

// One pixel by the tables, from its luma sample and its pair's chroma
// terms.
inline Rgb TablePixel(const Tables& t, BYTE y, int blue, int green, int red) {
    const int l = t.y[y];
    return {Clamp((l + red) >> 13), Clamp((l - green) >> 13), Clamp((l + blue) >> 13)};
}

// The four pixels of the 2 x 2 block at column x of a row pair, each handed
// to put(row, column, pixel).
template <typename Put>
inline void TableBlock(const Tables& t, const BYTE* y0, const BYTE* y1, const BYTE* u, const BYTE* v, int x,
                       Put&& put) {
    const int cu = u[x / 2], cv = v[x / 2];
    const int blue = t.uBlue[cu];
    const int green = t.uGreen[cu] + t.vGreen[cv];
    const int red = t.vRed[cv];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 2; ++i)
            put(k, x + i, TablePixel(t, (k ? y1 : y0)[x + i], blue, green, red));
}

// Offsets of red and blue within a pixel: BGR (0, 2) or RGB (2, 0). Pixels
// [x, end) of the pair, end even.
template <int kBlue, int kRed>
void ScalarPair(const RowPair& p, int x, int end) {
    const Tables& t = ColourTables();
    for (; x < end; x += 2)
        TableBlock(t, p.y0, p.y1, p.u, p.v, x, [&](int k, int col, Rgb c) {
            BYTE* px = (k ? p.d1 : p.d0) + 3 * col;
            px[kBlue] = static_cast<BYTE>(c.b);
            px[1] = static_cast<BYTE>(c.g);
            px[kRed] = static_cast<BYTE>(c.r);
        });
}

// libjpeg's colour step: RGB to full-range YCbCr in 16 fraction bits; Cb
// and Cr are centred on 128 and rounded with a half less one unit, so that
// they never reach 256.
constexpr int kJpegYR = 19595, kJpegYG = 38470, kJpegYB = 7471;
constexpr int kJpegCbR = 11059, kJpegCbG = 21709;
constexpr int kJpegCrG = 27439, kJpegCrB = 5329;
constexpr int kJpegHalf = 1 << 15;
constexpr int kJpegChromaOffset = (128 << 16) + kJpegHalf - 1;

inline int JpegY(Rgb c) { return (kJpegYR * c.r + kJpegYG * c.g + kJpegYB * c.b + kJpegHalf) >> 16; }
inline int JpegCb(Rgb c) { return (-kJpegCbR * c.r - kJpegCbG * c.g + kJpegHalf * c.b + kJpegChromaOffset) >> 16; }
inline int JpegCr(Rgb c) { return (kJpegHalf * c.r - kJpegCrG * c.g - kJpegCrB * c.b + kJpegChromaOffset) >> 16; }

// libjpeg's 2 x 2 chroma average of output column j: a rounding of 1 and 2
// in turn, so that the halves do not all round one way.
inline BYTE JpegAverage(int sum, int j) { return static_cast<BYTE>((sum + 1 + (j & 1)) >> 2); }

// A row pair on its way to the encoder's planes.
struct YccPair : PairSource {
    BYTE* outY0;
    BYTE* outY1;
    BYTE* cb;
    BYTE* cr;
};

void ScalarYccPair(const YccPair& p, int x, int end) {
    const Tables& t = ColourTables();
    for (; x < end; x += 2) {
        int cb = 0, cr = 0;
        TableBlock(t, p.y0, p.y1, p.u, p.v, x, [&](int k, int col, Rgb c) {
            (k ? p.outY1 : p.outY0)[col] = static_cast<BYTE>(JpegY(c));
            cb += JpegCb(c);
            cr += JpegCr(c);
        });
        p.cb[x / 2] = JpegAverage(cb, x / 2);
        p.cr[x / 2] = JpegAverage(cr, x / 2);
    }
}

#if defined(__SSE2__)
// A term of eight pixels as 32-bit lanes: pixels 0..3 in lo, 4..7 in hi.
struct Terms8 {
    __m128i lo, hi;
};
struct Chroma8 {
    Terms8 blue, green, red;
};

// Four chroma terms, each given to the two pixels of its column pair.
inline Terms8 Spread(__m128i c) { return {_mm_unpacklo_epi32(c, c), _mm_unpackhi_epi32(c, c)}; }

// The chroma terms of eight pixels from four U and four V samples; madd
// multiplies the interleaved U, V words by a pair of constants and adds
// the two products.
inline Chroma8 Sse2Chroma(const BYTE* u, const BYTE* v) {
    uint32_t u4, v4;
    std::memcpy(&u4, u, 4);
    std::memcpy(&v4, v, 4);
    const __m128i uv8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(u4)),
                                          _mm_cvtsi32_si128(static_cast<int>(v4)));
    const __m128i uv = _mm_sub_epi16(_mm_unpacklo_epi8(uv8, _mm_setzero_si128()), _mm_set1_epi16(128));
    return {Spread(_mm_madd_epi16(uv, _mm_set1_epi32(kUBlue))),
            Spread(_mm_madd_epi16(uv, _mm_set1_epi32(kVGreen << 16 | kUGreen))),
            Spread(_mm_madd_epi16(uv, _mm_set1_epi32(kVRed << 16)))};
}

inline Terms8 Sse2Luma(const BYTE* y) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
    const __m128i w = _mm_sub_epi16(_mm_unpacklo_epi8(bytes, zero), _mm_set1_epi16(16));
    const __m128i gain = _mm_set1_epi32(kLuma);
    return {_mm_madd_epi16(_mm_unpacklo_epi16(w, zero), gain), _mm_madd_epi16(_mm_unpackhi_epi16(w, zero), gain)};
}

// (luma +/- chroma) >> 13 as eight 16-bit words; the values stay within
// -300..600, so the signed pack keeps them and the byte pack then clamps.
template <bool kMinus>
inline __m128i Sse2Channel(const Terms8& l, const Terms8& c) {
    const __m128i lo = kMinus ? _mm_sub_epi32(l.lo, c.lo) : _mm_add_epi32(l.lo, c.lo);
    const __m128i hi = kMinus ? _mm_sub_epi32(l.hi, c.hi) : _mm_add_epi32(l.hi, c.hi);
    return _mm_packs_epi32(_mm_srai_epi32(lo, 13), _mm_srai_epi32(hi, 13));
}

// Four pixels of four bytes, the fourth 0, as twelve bytes at the bottom of
// the register and zeros above.
inline __m128i Pack12(__m128i p) {
    const __m128i v = _mm_or_si128(_mm_and_si128(p, _mm_set_epi32(0, -1, 0, -1)),
                                   _mm_slli_epi64(_mm_srli_epi64(p, 32), 24));
    return _mm_or_si128(_mm_move_epi64(v), _mm_slli_si128(_mm_srli_si128(v, 8), 6));
}

// Eight pixels from their channel words: exactly 24 bytes at d.
template <int kBlue>
inline void Sse2Store8(BYTE* d, __m128i blue, __m128i green, __m128i red) {
    const __m128i first = kBlue == 0 ? blue : red;
    const __m128i third = kBlue == 0 ? red : blue;
    const __m128i c01 = _mm_unpacklo_epi8(_mm_packus_epi16(first, first), _mm_packus_epi16(green, green));
    const __m128i c2 = _mm_unpacklo_epi8(_mm_packus_epi16(third, third), _mm_setzero_si128());
    const __m128i a = Pack12(_mm_unpacklo_epi16(c01, c2));
    const __m128i b = Pack12(_mm_unpackhi_epi16(c01, c2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(b, 4));
}

template <int kBlue>
int Sse2Pair(const RowPair& p, int x, int end) {
    for (; x + 8 <= end; x += 8) {
        const Chroma8 c = Sse2Chroma(p.u + x / 2, p.v + x / 2);
        for (int k = 0; k < 2; ++k) {
            const Terms8 l = Sse2Luma((k ? p.y1 : p.y0) + x);
            Sse2Store8<kBlue>((k ? p.d1 : p.d0) + 3 * x, Sse2Channel<false>(l, c.blue), Sse2Channel<true>(l, c.green),
                              Sse2Channel<false>(l, c.red));
        }
    }
    return x;
}

// Channel words clamped to 0..255, as the RGB bytes hold them.
template <bool kMinus>
inline __m128i Sse2Clamped(const Terms8& l, const Terms8& c) {
    return _mm_min_epi16(_mm_max_epi16(Sse2Channel<kMinus>(l, c), _mm_setzero_si128()), _mm_set1_epi16(255));
}

// The products libjpeg's colour step sums, by madd on (red, green) and
// (blue, green) word pairs: a constant of 32,768 and above is split or
// negated to fit a signed word.
struct YccTerms8 {
    __m128i y, cb, cr;  // 32-bit lanes, already shifted down
};
inline YccTerms8 Sse2Ycc(__m128i rg, __m128i bg) {
    const __m128i yr = _mm_madd_epi16(rg, _mm_set1_epi32((kJpegYG - 16384) << 16 | kJpegYR));
    const __m128i yb = _mm_madd_epi16(bg, _mm_set1_epi32(16384 << 16 | kJpegYB));
    const __m128i y = _mm_add_epi32(_mm_add_epi32(yr, yb), _mm_set1_epi32(kJpegHalf));
    const __m128i minus32768 = _mm_set1_epi32(0x8000);  // words -32768, 0
    const __m128i offset = _mm_set1_epi32(kJpegChromaOffset);
    const __m128i cbRG = _mm_madd_epi16(rg, _mm_set1_epi32(kJpegCbG << 16 | kJpegCbR));
    const __m128i crBG = _mm_madd_epi16(bg, _mm_set1_epi32(kJpegCrG << 16 | kJpegCrB));
    const __m128i cb = _mm_sub_epi32(_mm_sub_epi32(offset, cbRG), _mm_madd_epi16(bg, minus32768));
    const __m128i cr = _mm_sub_epi32(_mm_sub_epi32(offset, crBG), _mm_madd_epi16(rg, minus32768));
    return {_mm_srli_epi32(y, 16), _mm_srli_epi32(cb, 16), _mm_srli_epi32(cr, 16)};
}

// Eight pixels of a row pair: their luma bytes, and the four chroma
// samples the pair's 2 x 2 blocks average to (x / 2 even).
int Sse2YccPair(const YccPair& p, int x, int end) {
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i rounding = _mm_setr_epi32(1, 2, 1, 2);
    for (; x + 8 <= end; x += 8) {
        const Chroma8 c = Sse2Chroma(p.u + x / 2, p.v + x / 2);
        __m128i cb = _mm_setzero_si128(), cr = _mm_setzero_si128();
        for (int k = 0; k < 2; ++k) {
            const Terms8 l = Sse2Luma((k ? p.y1 : p.y0) + x);
            const __m128i r = Sse2Clamped<false>(l, c.red), g = Sse2Clamped<true>(l, c.green),
                          b = Sse2Clamped<false>(l, c.blue);
            const YccTerms8 lo = Sse2Ycc(_mm_unpacklo_epi16(r, g), _mm_unpacklo_epi16(b, g));
            const YccTerms8 hi = Sse2Ycc(_mm_unpackhi_epi16(r, g), _mm_unpackhi_epi16(b, g));
            const __m128i y = _mm_packs_epi32(lo.y, hi.y);
            _mm_storel_epi64(reinterpret_cast<__m128i*>((k ? p.outY1 : p.outY0) + x), _mm_packus_epi16(y, y));
            cb = _mm_add_epi16(cb, _mm_packs_epi32(lo.cb, hi.cb));
            cr = _mm_add_epi16(cr, _mm_packs_epi32(lo.cr, hi.cr));
        }
        cb = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(cb, ones), rounding), 2);
        cr = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(cr, ones), rounding), 2);
        const __m128i both = _mm_packs_epi32(cb, cr);
        const __m128i bytes = _mm_packus_epi16(both, both);
        const int cb4 = _mm_cvtsi128_si32(bytes), cr4 = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
        std::memcpy(p.cb + x / 2, &cb4, 4);
        std::memcpy(p.cr + x / 2, &cr4, 4);
    }
    return x;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define QL_RGB24_AVX2 1
#define QL_AVX2 __attribute__((target("avx2")))

// A term of sixteen pixels as 32-bit lanes, in the order the 128-bit lanes
// of the unpacks give: pixels 0..3 | 8..11 in lo, 4..7 | 12..15 in hi.
struct Terms16 {
    __m256i lo, hi;
};
struct Chroma16 {
    Terms16 blue, green, red;
};

QL_AVX2 inline Terms16 Spread16(__m256i c) { return {_mm256_unpacklo_epi32(c, c), _mm256_unpackhi_epi32(c, c)}; }

QL_AVX2 inline Chroma16 Avx2Chroma(const BYTE* u, const BYTE* v) {
    const __m128i uv8 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
    const __m256i uv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(uv8), _mm256_set1_epi16(128));
    return {Spread16(_mm256_madd_epi16(uv, _mm256_set1_epi32(kUBlue))),
            Spread16(_mm256_madd_epi16(uv, _mm256_set1_epi32(kVGreen << 16 | kUGreen))),
            Spread16(_mm256_madd_epi16(uv, _mm256_set1_epi32(kVRed << 16)))};
}

QL_AVX2 inline Terms16 Avx2Luma(const BYTE* y) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y))),
                                       _mm256_set1_epi16(16));
    const __m256i gain = _mm256_set1_epi32(kLuma);
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(w, zero), gain),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(w, zero), gain)};
}

// Sixteen words, pixels 0..7 | 8..15 by 128-bit lane.
template <bool kMinus>
QL_AVX2 inline __m256i Avx2Channel(const Terms16& l, const Terms16& c) {
    const __m256i lo = kMinus ? _mm256_sub_epi32(l.lo, c.lo) : _mm256_add_epi32(l.lo, c.lo);
    const __m256i hi = kMinus ? _mm256_sub_epi32(l.hi, c.hi) : _mm256_add_epi32(l.hi, c.hi);
    return _mm256_packs_epi32(_mm256_srai_epi32(lo, 13), _mm256_srai_epi32(hi, 13));
}

// Sixteen pixels: exactly 48 bytes at d. Each 128-bit lane is packed on its
// own (the lanes' pixels are 0..7 and 8..15); lane-crossing permutes cost
// more than the extra stores on some processors.
template <int kBlue>
QL_AVX2 inline void Avx2Store16(BYTE* d, __m256i blue, __m256i green, __m256i red) {
    const __m256i first = kBlue == 0 ? blue : red;
    const __m256i third = kBlue == 0 ? red : blue;
    const __m256i fg = _mm256_packus_epi16(first, green);  // 8 first, 8 green bytes per lane
    const __m256i tt = _mm256_packus_epi16(third, third);
    const __m256i c01 = _mm256_unpacklo_epi8(fg, _mm256_srli_si256(fg, 8));
    const __m256i c2 = _mm256_unpacklo_epi8(tt, _mm256_setzero_si256());
    // Four pixels of four bytes to twelve bytes at the bottom of each lane.
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i lo = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(c01, c2), drop);  // pixels 0..3 | 8..11
    const __m256i hi = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(c01, c2), drop);  // pixels 4..7 | 12..15
    // Each store's last four bytes are written again by the next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_castsi256_si128(hi));
    const __m128i lo1 = _mm256_extracti128_si256(lo, 1), hi1 = _mm256_extracti128_si256(hi, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), lo1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 36), hi1);
    const int last = _mm_cvtsi128_si32(_mm_srli_si128(hi1, 8));
    std::memcpy(d + 44, &last, 4);
}

template <int kBlue>
QL_AVX2 int Avx2Pair(const RowPair& p, int end) {
    int x = 0;
    for (; x + 16 <= end; x += 16) {
        const Chroma16 c = Avx2Chroma(p.u + x / 2, p.v + x / 2);
        for (int k = 0; k < 2; ++k) {
            const Terms16 l = Avx2Luma((k ? p.y1 : p.y0) + x);
            Avx2Store16<kBlue>((k ? p.d1 : p.d0) + 3 * x, Avx2Channel<false>(l, c.blue), Avx2Channel<true>(l, c.green),
                               Avx2Channel<false>(l, c.red));
        }
    }
    return x;
}

template <bool kMinus>
QL_AVX2 inline __m256i Avx2Clamped(const Terms16& l, const Terms16& c) {
    const __m256i lo = kMinus ? _mm256_sub_epi32(l.lo, c.lo) : _mm256_add_epi32(l.lo, c.lo);
    const __m256i hi = kMinus ? _mm256_sub_epi32(l.hi, c.hi) : _mm256_add_epi32(l.hi, c.hi);
    return _mm256_min_epi16(_mm256_packus_epi32(_mm256_srai_epi32(lo, 13), _mm256_srai_epi32(hi, 13)),
                            _mm256_set1_epi16(255));
}

struct YccTerms16 {
    __m256i y, cb, cr;
};
QL_AVX2 inline YccTerms16 Avx2Ycc(__m256i rg, __m256i bg) {
    const __m256i y = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32((kJpegYG - 16384) << 16 | kJpegYR)),
                         _mm256_madd_epi16(bg, _mm256_set1_epi32(16384 << 16 | kJpegYB))),
        _mm256_set1_epi32(kJpegHalf));
    const __m256i minus32768 = _mm256_set1_epi32(0x8000);
    const __m256i offset = _mm256_set1_epi32(kJpegChromaOffset);
    const __m256i cb = _mm256_sub_epi32(
        _mm256_sub_epi32(offset, _mm256_madd_epi16(rg, _mm256_set1_epi32(kJpegCbG << 16 | kJpegCbR))),
        _mm256_madd_epi16(bg, minus32768));
    const __m256i cr = _mm256_sub_epi32(
        _mm256_sub_epi32(offset, _mm256_madd_epi16(bg, _mm256_set1_epi32(kJpegCrG << 16 | kJpegCrB))),
        _mm256_madd_epi16(rg, minus32768));
    return {_mm256_srli_epi32(y, 16), _mm256_srli_epi32(cb, 16), _mm256_srli_epi32(cr, 16)};
}

// Sixteen pixels a step; the words of each 128-bit lane are pixels 0..7
// and 8..15, the chroma sums' lanes samples 0..3 and 4..7.
QL_AVX2 int Avx2YccPair(const YccPair& p, int end) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i rounding = _mm256_setr_epi32(1, 2, 1, 2, 1, 2, 1, 2);
    int x = 0;
    for (; x + 16 <= end; x += 16) {
        const Chroma16 c = Avx2Chroma(p.u + x / 2, p.v + x / 2);
        __m256i cb = _mm256_setzero_si256(), cr = _mm256_setzero_si256(), y[2];
        for (int k = 0; k < 2; ++k) {
            const Terms16 l = Avx2Luma((k ? p.y1 : p.y0) + x);
            const __m256i r = Avx2Clamped<false>(l, c.red), g = Avx2Clamped<true>(l, c.green),
                          b = Avx2Clamped<false>(l, c.blue);
            const YccTerms16 lo = Avx2Ycc(_mm256_unpacklo_epi16(r, g), _mm256_unpacklo_epi16(b, g));
            const YccTerms16 hi = Avx2Ycc(_mm256_unpackhi_epi16(r, g), _mm256_unpackhi_epi16(b, g));
            y[k] = _mm256_packs_epi32(lo.y, hi.y);
            cb = _mm256_add_epi16(cb, _mm256_packs_epi32(lo.cb, hi.cb));
            cr = _mm256_add_epi16(cr, _mm256_packs_epi32(lo.cr, hi.cr));
        }
        // Both rows' luma bytes: the pack gives row 0 and row 1 by 8 pixels in turn.
        const __m256i rows = _mm256_permute4x64_epi64(_mm256_packus_epi16(y[0], y[1]), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.outY0 + x), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.outY1 + x), _mm256_extracti128_si256(rows, 1));
        cb = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(cb, ones), rounding), 2);
        cr = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(cr, ones), rounding), 2);
        const __m256i both = _mm256_packs_epi32(cb, cr);  // per lane: 4 Cb, 4 Cr words
        const __m256i bytes = _mm256_packus_epi16(both, both);
        // Cb 0..3, Cb 4..7, Cr 0..3, Cr 4..7.
        const __m128i samples = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.cb + x / 2), samples);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.cr + x / 2), _mm_srli_si128(samples, 8));
    }
    return x;
}
#endif

template <int kBlue, int kRed>
void Convert(RowPath path, BYTE* dst, ptrdiff_t dstStride, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride,
             int uvStride, int width, int height) {
    const bool bottomUp = height < 0;
    const int rows = bottomUp ? -height : height;
    const int end = width > 0 ? width & ~1 : 0;
    for (int pair = 0; pair < rows / 2; ++pair) {
        // Bottom-up, the first pair is the picture's last two rows, lower
        // row first.
        const int top = bottomUp ? rows - 2 - 2 * pair : 2 * pair;
        const BYTE* y0 = pY + static_cast<ptrdiff_t>(top) * yStride;
        const BYTE* y1 = y0 + yStride;
        BYTE* d0 = dst + static_cast<ptrdiff_t>(2 * pair) * dstStride;
        const RowPair p{{bottomUp ? y1 : y0, bottomUp ? y0 : y1, pU + static_cast<ptrdiff_t>(top / 2) * uvStride,
                         pV + static_cast<ptrdiff_t>(top / 2) * uvStride},
                        d0,
                        d0 + dstStride};
        int x = 0;
#if defined(QL_RGB24_AVX2)
        if (path == RowPath::kAvx2)
            x = Avx2Pair<kBlue>(p, end);
#endif
#if defined(__SSE2__)
        if (path != RowPath::kScalar)
            x = Sse2Pair<kBlue>(p, x, end);
#endif
        ScalarPair<kBlue, kRed>(p, x, end);
    }
}

}  // namespace

void yv12_to_rgb24_rows(RowPath path, Rgb24Order order, BYTE* dst, ptrdiff_t dstStride, const BYTE* pY, const BYTE* pU,
                        const BYTE* pV, int yStride, int uvStride, int width, int height) {
    path = std::min(path, FastestRowPath());
    if (order == Rgb24Order::kBgr)
        Convert<0, 2>(path, dst, dstStride, pY, pU, pV, yStride, uvStride, width, height);
    else
        Convert<2, 0>(path, dst, dstStride, pY, pU, pV, yStride, uvStride, width, height);
}

void yv12_to_rgb24_c(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride, int uvStride,
                     int width, int height) {
    yv12_to_rgb24_rows(RowPath::kAvx2, Rgb24Order::kBgr, dst, static_cast<ptrdiff_t>(dstPitch) * 3, pY, pU, pV, yStride,
                       uvStride, width, height);
}

void yv12_to_jpeg_ycc_pair(RowPath path, const BYTE* y0, const BYTE* y1, const BYTE* u, const BYTE* v, int width,
                           BYTE* outY0, BYTE* outY1, BYTE* outCb, BYTE* outCr, int lumaCols, int chromaCols) {
    const int even = y0 && width > 0 ? width & ~1 : 0;
    const YccPair p{{y0, y1, u, v}, outY0, outY1, outCb, outCr};
    path = std::min(path, FastestRowPath());
    int x = 0;
#if defined(QL_RGB24_AVX2)
    if (path == RowPath::kAvx2)
        x = Avx2YccPair(p, even);
#endif
#if defined(__SSE2__)
    if (path != RowPath::kScalar)
        x = Sse2YccPair(p, x, even);
#endif
    ScalarYccPair(p, x, even);
    // Past the converted blocks: a black column (an odd width's last, and
    // all of a black pair), or the last column repeated, as the encoder
    // widens its rows.
    if (even < width || even == 0) {
        std::memset(outY0 + even, 0, static_cast<size_t>(std::max(lumaCols - even, 0)));
        std::memset(outY1 + even, 0, static_cast<size_t>(std::max(lumaCols - even, 0)));
        std::memset(outCb + even / 2, 128, static_cast<size_t>(std::max(chromaCols - even / 2, 0)));
        std::memset(outCr + even / 2, 128, static_cast<size_t>(std::max(chromaCols - even / 2, 0)));
        return;
    }
    if (lumaCols > even) {
        std::memset(outY0 + even, outY0[even - 1], static_cast<size_t>(lumaCols - even));
        std::memset(outY1 + even, outY1[even - 1], static_cast<size_t>(lumaCols - even));
    }
    if (chromaCols > even / 2) {
        // Each added chroma sample averages the last column's two pixels,
        // each taken twice.
        const Tables& t = ColourTables();
        int cb = 0, cr = 0;
        TableBlock(t, y0 + even - 2, y1 + even - 2, u + even / 2 - 1, v + even / 2 - 1, 0, [&](int, int col, Rgb c) {
            if (col == 1) {
                cb += 2 * JpegCb(c);
                cr += 2 * JpegCr(c);
            }
        });
        for (int j = even / 2; j < chromaCols; ++j) {
            outCb[j] = JpegAverage(cb, j);
            outCr[j] = JpegAverage(cr, j);
        }
    }
}
