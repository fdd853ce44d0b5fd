#include "picture_converters.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "cpu_features.h"

namespace {

constexpr BYTE kNeutralChroma = 128;

// 13-bit fixed-point constants; products are kept as their upper 16 bits
// (a floor division by 65,536), as a signed 16-bit high multiply gives.
constexpr int kLumaGain = 9576;
constexpr int kVToRed = 13123;
constexpr int kUToGreen = -3218;
constexpr int kVToGreen = -6686;
constexpr int kUToBlue = 16591;

inline int MulHigh(int a, int b) { return (a * b) >> 16; }

inline BYTE Saturate(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void PixelToBgr(int Y, int U, int V, BYTE* out) {
    int y = Y < 16 ? 0 : Y - 16;
    int u = U - 128, v = V - 128;
    int l = MulHigh(8 * y, kLumaGain);
    out[0] = Saturate(l + MulHigh(8 * u, kUToBlue));
    out[1] = Saturate(l + (MulHigh(8 * u, kUToGreen) + MulHigh(8 * v, kVToGreen)));
    out[2] = Saturate(l + MulHigh(8 * v, kVToRed));
}

inline uint32_t PixelToXrgb(int Y, int U, int V) {
    BYTE bgr[3];
    PixelToBgr(Y, U, V, bgr);
    return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

#if defined(__SSE2__)
// Eight pixels from their luma and chroma samples as 16-bit words, with the
// exact arithmetic of PixelToBgr (high multiplies of 16-bit words, unsigned
// saturation), as B, G, R, 0 bytes: pixels 0..3 in *lo, 4..7 in *hi.
inline void Bgrx8Words(__m128i yw, __m128i uw, __m128i vw, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    __m128i l = _mm_mulhi_epi16(_mm_slli_epi16(_mm_subs_epu16(yw, _mm_set1_epi16(16)), 3), _mm_set1_epi16(kLumaGain));
    const __m128i c128 = _mm_set1_epi16(128);
    uw = _mm_slli_epi16(_mm_sub_epi16(uw, c128), 3);
    vw = _mm_slli_epi16(_mm_sub_epi16(vw, c128), 3);
    __m128i r = _mm_add_epi16(l, _mm_mulhi_epi16(vw, _mm_set1_epi16(kVToRed)));
    __m128i g = _mm_add_epi16(l, _mm_add_epi16(_mm_mulhi_epi16(uw, _mm_set1_epi16(kUToGreen)),
                                               _mm_mulhi_epi16(vw, _mm_set1_epi16(kVToGreen))));
    __m128i b = _mm_add_epi16(l, _mm_mulhi_epi16(uw, _mm_set1_epi16(kUToBlue)));
    __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), zero);
    *lo = _mm_unpacklo_epi16(bg, r0);
    *hi = _mm_unpackhi_epi16(bg, r0);
}

// Eight pixels from eight luma and four chroma bytes, each chroma sample for
// two pixels.
inline void Bgrx8(__m128i y8, __m128i u4, __m128i v4, __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    Bgrx8Words(_mm_unpacklo_epi8(y8, zero), _mm_unpacklo_epi8(_mm_unpacklo_epi8(u4, u4), zero),
               _mm_unpacklo_epi8(_mm_unpacklo_epi8(v4, v4), zero), lo, hi);
}

// The same from eight luma samples and four of each chroma plane in memory.
inline void Bgrx8(const BYTE* y, const BYTE* u, const BYTE* v, __m128i* lo, __m128i* hi) {
    uint32_t u4, v4;
    std::memcpy(&u4, u, 4);
    std::memcpy(&v4, v, 4);
    Bgrx8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), _mm_cvtsi32_si128(static_cast<int>(u4)),
          _mm_cvtsi32_si128(static_cast<int>(v4)), lo, hi);
}

// Luma and chroma of packed 4:2:2 pairs; YAt is the offset of the first luma
// byte in a pair (1 for "UYVY", 0 for "YUY2").
template <int YAt>
inline __m128i PackedLuma(__m128i q) {
    return YAt ? _mm_srli_epi16(q, 8) : _mm_and_si128(q, _mm_set1_epi16(0x00FF));
}
template <int YAt>
inline __m128i PackedChroma(__m128i q) {
    return YAt ? _mm_and_si128(q, _mm_set1_epi16(0x00FF)) : _mm_srli_epi16(q, 8);
}
// U V U V ... bytes as words: the U bytes and the V bytes, packed low.
inline __m128i EvenBytes(__m128i uv) {
    return _mm_packus_epi16(_mm_and_si128(uv, _mm_set1_epi16(0x00FF)), _mm_setzero_si128());
}
inline __m128i OddBytes(__m128i uv) { return _mm_packus_epi16(_mm_srli_epi16(uv, 8), _mm_setzero_si128()); }
#endif

// Clamps a chroma row or column to the plane; -1 when the plane is empty.
inline int ClampChroma(int index, int count) {
    if (count <= 0)
        return -1;
    return std::clamp(index, 0, count - 1);
}

// Chroma row of converted row r out of nHeight, by the packed converters'
// rule: the chroma rows advance after a row when the rows left, that row
// included, are odd.
inline int PackedChromaRow(int r, int nHeight) { return (nHeight & 1) ? (r + 1) / 2 : r / 2; }

// One packed 4:2:2 row. The byte order of a pixel pair is given by the offsets
// of the first luma, second luma, U and V byte within its four bytes.
template <int Y0, int Y1, int U, int V>
void PackRow(const BYTE* y, const BYTE* u, const BYTE* v, int chromaCount, BYTE* dst, int width, int pitch) {
    const int pairs = width / 2;
    const int full = std::min(pairs, chromaCount);
    int j0 = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step: chroma bytes interleaved, then with the luma.
    for (; j0 + 8 <= full; j0 += 8) {
        __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * j0));
        __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + j0)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + j0)));
        __m128i* out = reinterpret_cast<__m128i*>(dst + 4 * j0);
        if constexpr (Y0 == 0) {
            _mm_storeu_si128(out, _mm_unpacklo_epi8(ys, uv));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(ys, uv));
        } else {
            _mm_storeu_si128(out, _mm_unpacklo_epi8(uv, ys));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(uv, ys));
        }
    }
#endif
    for (int j = j0; j < full; ++j) {
        BYTE* p = dst + 4 * j;
        p[Y0] = y[2 * j];
        p[Y1] = y[2 * j + 1];
        p[U] = u[j];
        p[V] = v[j];
    }
    // Pairs (and a lone last pixel) past the last chroma column reuse it.
    BYTE lastU = chromaCount > 0 ? u[chromaCount - 1] : kNeutralChroma;
    BYTE lastV = chromaCount > 0 ? v[chromaCount - 1] : kNeutralChroma;
    for (int j = full; j < pairs; ++j) {
        BYTE* p = dst + 4 * j;
        p[Y0] = y[2 * j];
        p[Y1] = y[2 * j + 1];
        p[U] = lastU;
        p[V] = lastV;
    }
    if (width & 1) {
        BYTE* p = dst + 4 * pairs;
        BYTE pair[4];
        pair[Y0] = pair[Y1] = y[width - 1];
        pair[U] = pairs < chromaCount ? u[pairs] : lastU;
        pair[V] = pairs < chromaCount ? v[pairs] : lastV;
        std::memcpy(p, pair, pitch >= 2 * width + 2 ? 4 : 2);
    }
}

template <int Y0, int Y1, int U, int V>
void ToPacked(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight) {
    nWidth = std::min(nWidth, src.nWidth);
    nHeight = std::min(nHeight, src.nHeight);
    if (nWidth <= 0 || nHeight <= 0)
        return;
    const BYTE neutral[1] = {kNeutralChroma};
    const int chromaCount = src.nChromaHeight > 0 ? std::max(src.nChromaWidth, 0) : 0;
    for (int r = 0; r < nHeight; ++r) {
        int c = ClampChroma(PackedChromaRow(r, nHeight), src.nChromaHeight);
        const BYTE* u = c < 0 ? neutral : src.pU + static_cast<ptrdiff_t>(c) * src.nUVStride;
        const BYTE* v = c < 0 ? neutral : src.pV + static_cast<ptrdiff_t>(c) * src.nUVStride;
        PackRow<Y0, Y1, U, V>(src.pY + static_cast<ptrdiff_t>(r) * src.nYStride, u, v, chromaCount,
                              pDst + static_cast<ptrdiff_t>(r) * nPitch, nWidth, nPitch);
    }
}

void CopyChromaPlane(const BYTE* plane, const Yuv420Planes& src, BYTE* dst, size_t dstStride, int rows, int cols) {
    for (int i = 0; i < rows; ++i) {
        BYTE* out = dst + i * dstStride;
        int c = ClampChroma(i, src.nChromaHeight);
        int have = c < 0 ? 0 : std::min(cols, src.nChromaWidth);
        if (have > 0)
            std::memcpy(out, plane + static_cast<ptrdiff_t>(c) * src.nUVStride, have);
        if (have < cols)
            std::memset(out + have, have > 0 ? out[have - 1] : kNeutralChroma, cols - have);
    }
}

}  // namespace

Yuv420Planes Yuv420Planes::Contiguous(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight) {
    Yuv420Planes p;
    p.pY = pY;
    p.pU = pU;
    p.pV = pV;
    p.nYStride = nWidth;
    p.nUVStride = nWidth / 2;
    p.nChromaWidth = nWidth / 2;
    p.nChromaHeight = nHeight / 2;
    p.nWidth = nWidth;
    p.nHeight = nHeight;
    return p;
}

void yuv420_to_uyvy_mmx(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight) {
    ToPacked<1, 3, 0, 2>(src, pDst, nPitch, nWidth, nHeight);
}

void yuv420_to_yuy2_mmx(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight) {
    ToPacked<0, 2, 1, 3>(src, pDst, nPitch, nWidth, nHeight);
}

void yuv420_to_yv12(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight) {
    // The planes lie where the surface's own height puts them; the rows
    // copied are those both the surface and the picture have.
    const int w = std::min(nWidth, src.nWidth), h = std::min(nHeight, src.nHeight);
    if (w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; ++r)
        std::memcpy(pDst + static_cast<ptrdiff_t>(r) * nPitch, src.pY + static_cast<ptrdiff_t>(r) * src.nYStride, w);
    // Halves by truncation; the chroma pitch and the U offset are unsigned.
    const size_t pitch = static_cast<unsigned>(nPitch);
    const size_t chromaPitch = pitch / 2;
    const size_t height = static_cast<unsigned>(nHeight);
    CopyChromaPlane(src.pV, src, pDst + height * pitch, chromaPitch, h / 2, w / 2);
    CopyChromaPlane(src.pU, src, pDst + height * pitch * 5 / 4, chromaPitch, h / 2, w / 2);
}

void yuv420_to_uyvy_mmx(const BYTE* pY, const BYTE* pU, const BYTE* pV, BYTE* pDst, int nPitch, int nWidth,
                        int nHeight) {
    yuv420_to_uyvy_mmx(Yuv420Planes::Contiguous(pY, pU, pV, nWidth, nHeight), pDst, nPitch, nWidth, nHeight);
}

void yuv420_to_yuy2_mmx(const BYTE* pY, const BYTE* pU, const BYTE* pV, BYTE* pDst, int nPitch, int nWidth,
                        int nHeight) {
    yuv420_to_yuy2_mmx(Yuv420Planes::Contiguous(pY, pU, pV, nWidth, nHeight), pDst, nPitch, nWidth, nHeight);
}

void yuv420_to_yv12(const BYTE* pY, const BYTE* pU, const BYTE* pV, BYTE* pDst, int nPitch, int nWidth, int nHeight) {
    yuv420_to_yv12(Yuv420Planes::Contiguous(pY, pU, pV, nWidth, nHeight), pDst, nPitch, nWidth, nHeight);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define QL_AVX2_ROWS 1
#define QL_AVX2 __attribute__((target("avx2")))

// The chroma terms of sixteen pixels (eight chroma samples, each for two
// pixels), added to their luma term by Bgrx16.
struct ChromaTerms16 {
    __m256i r, g, b;
};

// From sixteen U and sixteen V samples as 16-bit words, one for each pixel.
QL_AVX2 inline ChromaTerms16 Chroma16Words(__m256i u, __m256i v) {
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i uw = _mm256_slli_epi16(_mm256_sub_epi16(u, c128), 3);
    const __m256i vw = _mm256_slli_epi16(_mm256_sub_epi16(v, c128), 3);
    return {_mm256_mulhi_epi16(vw, _mm256_set1_epi16(kVToRed)),
            _mm256_add_epi16(_mm256_mulhi_epi16(uw, _mm256_set1_epi16(kUToGreen)),
                             _mm256_mulhi_epi16(vw, _mm256_set1_epi16(kVToGreen))),
            _mm256_mulhi_epi16(uw, _mm256_set1_epi16(kUToBlue))};
}

// From eight U and eight V bytes at the bottom of their registers.
QL_AVX2 inline ChromaTerms16 Chroma16(__m128i ub, __m128i vb) {
    return Chroma16Words(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(ub, ub)),
                         _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(vb, vb)));
}

QL_AVX2 inline ChromaTerms16 Chroma16(const BYTE* u, const BYTE* v) {
    return Chroma16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
}

// Sixteen pixels from sixteen luma samples (16-bit words, or bytes below)
// and their chroma terms, with the exact arithmetic of PixelToBgr, as B, G,
// R, 0 bytes: pixels 0..7 in *first, 8..15 in *second.
QL_AVX2 inline void Bgrx16Words(__m256i yw, const ChromaTerms16& c, __m256i* first, __m256i* second) {
    const __m256i l = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_subs_epu16(yw, _mm256_set1_epi16(16)), 3),
                                         _mm256_set1_epi16(kLumaGain));
    const __m256i r = _mm256_add_epi16(l, c.r);
    const __m256i g = _mm256_add_epi16(l, c.g);
    const __m256i b = _mm256_add_epi16(l, c.b);
    // Each 128-bit lane holds eight pixels from here on.
    const __m256i bg = _mm256_packus_epi16(b, g);
    const __m256i rr = _mm256_packus_epi16(r, r);
    const __m256i bgPairs = _mm256_unpacklo_epi8(bg, _mm256_srli_si256(bg, 8));
    const __m256i r0 = _mm256_unpacklo_epi8(rr, _mm256_setzero_si256());
    const __m256i lo = _mm256_unpacklo_epi16(bgPairs, r0);  // pixels 0..3 | 8..11
    const __m256i hi = _mm256_unpackhi_epi16(bgPairs, r0);  // pixels 4..7 | 12..15
    *first = _mm256_permute2x128_si256(lo, hi, 0x20);
    *second = _mm256_permute2x128_si256(lo, hi, 0x31);
}

QL_AVX2 inline void Bgrx16(__m128i y16, const ChromaTerms16& c, __m256i* first, __m256i* second) {
    Bgrx16Words(_mm256_cvtepu8_epi16(y16), c, first, second);
}

QL_AVX2 inline void Bgrx16(const BYTE* y, const ChromaTerms16& c, __m256i* first, __m256i* second) {
    Bgrx16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), c, first, second);
}

// Pixels [0, end) of a packed 4:2:2 row in steps of sixteen (eight pairs);
// returns the first pixel not converted.
template <int YAt>
QL_AVX2 int Avx2PackedXrgb32(const BYTE* row, int end, uint32_t* pDst) {
    int x = 0;
    for (; x + 16 <= end; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x + 16));
        const __m128i uv = _mm_packus_epi16(PackedChroma<YAt>(a), PackedChroma<YAt>(b));
        __m256i first, second;
        Bgrx16(_mm_packus_epi16(PackedLuma<YAt>(a), PackedLuma<YAt>(b)), Chroma16(EvenBytes(uv), OddBytes(uv)), &first,
               &second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x + 8), second);
    }
    return x;
}

// Eight BGRX pixels as 24 bytes at the bottom of the register.
QL_AVX2 inline __m256i PackBgr24(__m256i bgrx) {
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bgrx, drop), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

QL_AVX2 inline void StoreBgr24x16(const BYTE* y, const ChromaTerms16& c, BYTE* d) {
    __m256i first, second;
    Bgrx16(y, c, &first, &second);
    const __m256i a = PackBgr24(first), b = PackBgr24(second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);  // its last 8 bytes are overwritten next
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 24), _mm256_castsi256_si128(b));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 40), _mm256_extracti128_si256(b, 1));
}

// Pixels [0, end) of one row, or of two rows sharing their chroma row (pY1
// and pDst1 not null), in steps of sixteen; end lies within the chroma.
// Returns the first pixel not converted. Every store stays inside the
// step's bytes.
QL_AVX2 int Avx2Bgr24(const BYTE* pY0, const BYTE* pY1, const BYTE* pU, const BYTE* pV, int end, BYTE* pDst0,
                      BYTE* pDst1) {
    int x = 0;
    for (; x + 16 <= end; x += 16) {
        const ChromaTerms16 c = Chroma16(pU + x / 2, pV + x / 2);
        StoreBgr24x16(pY0 + x, c, pDst0 + 3 * x);
        if (pY1)
            StoreBgr24x16(pY1 + x, c, pDst1 + 3 * x);
    }
    return x;
}

QL_AVX2 int Avx2Xrgb32(const BYTE* pY, const BYTE* pU, const BYTE* pV, int end, uint32_t* pDst) {
    int x = 0;
    for (; x + 16 <= end; x += 16) {
        __m256i first, second;
        Bgrx16(pY + x, Chroma16(pU + x / 2, pV + x / 2), &first, &second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x + 8), second);
    }
    return x;
}

// One byte (U, V or luma: shift 0, 16 or 24 of a little-endian lane) of
// sixteen pixel words as 16-bit words in pixel order; the pack works within
// 128-bit lanes, the permute puts the lanes back in order.
QL_AVX2 inline __m256i WordsByte(__m256i a, __m256i b, int shift) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i lo = _mm256_and_si256(_mm256_srli_epi32(a, shift), mask);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(b, shift), mask);
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
}

QL_AVX2 int Avx2PixelWordsXrgb32(const BYTE* words, int n, uint32_t* pDst) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 4 * x + 32));
        __m256i first, second;
        Bgrx16Words(WordsByte(a, b, 24), Chroma16Words(WordsByte(a, b, 0), WordsByte(a, b, 16)), &first, &second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x + 8), second);
    }
    return x;
}

// Pixels [0, end) of a planar row's second pixels, in steps of sixteen; end
// lies within the chroma.
QL_AVX2 int Avx2SecondPixelsXrgb32(const BYTE* pY, const BYTE* pU, const BYTE* pV, int end, uint32_t* pDst) {
    int x = 0;
    for (; x + 16 <= end; x += 16) {
        const __m256i y = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pY + 2 * x)), 8);
        const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pU + x)));
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pV + x)));
        __m256i first, second;
        Bgrx16Words(y, Chroma16Words(u, v), &first, &second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + x + 8), second);
    }
    return x;
}
#endif

// Pixels whose chroma sample lies inside the row: the vector steps take only
// those.
inline int ChromaCovered(int nChromaCount, int nWidth) { return std::min(nWidth, 2 * std::max(nChromaCount, 0)); }

// Converts a row from pixel x on; Store8 takes eight pixels at x when the
// SSE2 way is taken, Store1 one pixel. Chroma columns past nChromaCount
// reuse the last one.
template <typename Store8, typename Store1>
void ConvertRow(bool sse2, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, int nWidth, int x,
                int simdEnd, Store8&& store8, Store1&& store1) {
#if defined(__SSE2__)
    if (sse2) {
        const int end = std::min(simdEnd, ChromaCovered(nChromaCount, nWidth));
        for (; x + 8 <= end; x += 8) {
            __m128i lo, hi;
            Bgrx8(pY + x, pU + x / 2, pV + x / 2, &lo, &hi);
            store8(x, lo, hi);
        }
    }
#else
    (void)sse2;
    (void)simdEnd;
    (void)store8;
#endif
    int lastU = kNeutralChroma, lastV = kNeutralChroma;
    if (nChromaCount > 0) {
        lastU = pU[nChromaCount - 1];
        lastV = pV[nChromaCount - 1];
    }
    for (; x < nWidth; ++x) {
        int j = x / 2;
        bool inside = j < nChromaCount;
        store1(x, pY[x], inside ? pU[j] : lastU, inside ? pV[j] : lastV);
    }
}

RowPath Available(RowPath wanted) {
    static const RowPath fastest = [] {
#if defined(QL_AVX2_ROWS)
        if (CpuHasAvx2())
            return RowPath::kAvx2;
#endif
#if defined(__SSE2__)
        return RowPath::kSse2;
#else
        return RowPath::kScalar;
#endif
    }();
    return std::min(wanted, fastest);
}

}  // namespace

RowPath FastestRowPath() { return Available(RowPath::kAvx2); }

namespace {

// The rest of a 24-bit row from pixel x on, without the AVX2 steps.
void Bgr24RowFrom(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, BYTE* pDst,
                  int nWidth, int x) {
    // Each SSE2 step stores its pixels as overlapping 4-byte writes; the byte
    // past its last pixel belongs to the next pixel, so a step runs only
    // while a pixel follows it within the row.
    ConvertRow(
        path != RowPath::kScalar, pY, pU, pV, nChromaCount, nWidth, x, nWidth - 1,
        [&](int x8, auto lo, auto hi) {
#if defined(__SSE2__)
            alignas(16) uint32_t px[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(px), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(px + 4), hi);
            for (int i = 0; i < 8; ++i)
                std::memcpy(pDst + 3 * (x8 + i), &px[i], 4);
#else
            (void)x8, (void)lo, (void)hi;
#endif
        },
        [&](int x1, int y, int u, int v) { PixelToBgr(y, u, v, pDst + 3 * x1); });
}

}  // namespace

void yuv_row_to_bgr24_via(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, BYTE* pDst,
                          int nWidth) {
    path = Available(path);
    int x = 0;
#if defined(QL_AVX2_ROWS)
    if (path == RowPath::kAvx2)
        x = Avx2Bgr24(pY, nullptr, pU, pV, ChromaCovered(nChromaCount, nWidth), pDst, nullptr);
#endif
    Bgr24RowFrom(path, pY, pU, pV, nChromaCount, pDst, nWidth, x);
}

void yuv_row_to_xrgb32_via(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount,
                           uint32_t* pDst, int nWidth) {
    path = Available(path);
    int x = 0;
#if defined(QL_AVX2_ROWS)
    if (path == RowPath::kAvx2)
        x = Avx2Xrgb32(pY, pU, pV, ChromaCovered(nChromaCount, nWidth), pDst);
#endif
    ConvertRow(
        path != RowPath::kScalar, pY, pU, pV, nChromaCount, nWidth, x, nWidth,
        [&](int x8, auto lo, auto hi) {
#if defined(__SSE2__)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x8), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x8 + 4), hi);
#else
            (void)x8, (void)lo, (void)hi;
#endif
        },
        [&](int x1, int y, int u, int v) { pDst[x1] = PixelToXrgb(y, u, v); });
}

namespace {

template <int YAt>
void PackedRowToXrgb(RowPath path, const BYTE* row, uint32_t* pDst, int nWidth) {
    constexpr int kUAt = 1 - YAt;  // the U byte's offset in a pair; V two on
    int x = 0;
#if defined(QL_AVX2_ROWS)
    if (path == RowPath::kAvx2)
        x = Avx2PackedXrgb32<YAt>(row, nWidth, pDst);
#endif
#if defined(__SSE2__)
    if (path != RowPath::kScalar) {
        for (; x + 8 <= nWidth; x += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
            const __m128i uv = _mm_packus_epi16(PackedChroma<YAt>(a), _mm_setzero_si128());
            __m128i lo, hi;
            Bgrx8(_mm_packus_epi16(PackedLuma<YAt>(a), _mm_setzero_si128()), EvenBytes(uv), OddBytes(uv), &lo, &hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x + 4), hi);
        }
    }
#else
    (void)path;
#endif
    for (; x < nWidth; ++x) {
        const BYTE* pair = row + 4 * (x / 2);
        pDst[x] = PixelToXrgb(pair[YAt + 2 * (x & 1)], pair[kUAt], pair[kUAt + 2]);
    }
}

}  // namespace

void packed_row_to_xrgb32_via(RowPath path, const BYTE* pRow, bool bUyvy, uint32_t* pDst, int nWidth) {
    path = Available(path);
    if (bUyvy)
        PackedRowToXrgb<1>(path, pRow, pDst, nWidth);
    else
        PackedRowToXrgb<0>(path, pRow, pDst, nWidth);
}

void packed_row_to_xrgb32(const BYTE* pRow, bool bUyvy, uint32_t* pDst, int nWidth) {
    packed_row_to_xrgb32_via(RowPath::kAvx2, pRow, bUyvy, pDst, nWidth);
}

void pixel_words_to_xrgb32_via(RowPath path, const BYTE* pWords, uint32_t* pDst, int nCount) {
    path = Available(path);
    int x = 0;
#if defined(QL_AVX2_ROWS)
    if (path == RowPath::kAvx2)
        x = Avx2PixelWordsXrgb32(pWords, nCount, pDst);
#endif
#if defined(__SSE2__)
    if (path != RowPath::kScalar) {
        // packs_epi32 saturates signed, which no byte value reaches.
        const __m128i mask = _mm_set1_epi32(0xFF);
        auto byteAt = [&](__m128i a, __m128i b, int shift) {
            return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, shift), mask),
                                   _mm_and_si128(_mm_srli_epi32(b, shift), mask));
        };
        for (; x + 8 <= nCount; x += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pWords + 4 * x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pWords + 4 * x + 16));
            __m128i lo, hi;
            Bgrx8Words(byteAt(a, b, 24), byteAt(a, b, 0), byteAt(a, b, 16), &lo, &hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x + 4), hi);
        }
    }
#endif
    for (; x < nCount; ++x) {
        const BYTE* w = pWords + 4 * x;
        pDst[x] = PixelToXrgb(w[3], w[0], w[2]);
    }
}

void pixel_words_to_xrgb32(const BYTE* pWords, uint32_t* pDst, int nCount) {
    pixel_words_to_xrgb32_via(RowPath::kAvx2, pWords, pDst, nCount);
}

void yuv_row_second_pixels_to_xrgb32_via(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount,
                                         uint32_t* pDst, int nCount) {
    path = Available(path);
    const int end = std::min(nCount, std::max(nChromaCount, 0));
    int x = 0;
#if defined(QL_AVX2_ROWS)
    if (path == RowPath::kAvx2)
        x = Avx2SecondPixelsXrgb32(pY, pU, pV, end, pDst);
#endif
#if defined(__SSE2__)
    if (path != RowPath::kScalar) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= end; x += 8) {
            const __m128i y = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pY + 2 * x)), 8);
            const __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pU + x)), zero);
            const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pV + x)), zero);
            __m128i lo, hi;
            Bgrx8Words(y, u, v, &lo, &hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + x + 4), hi);
        }
    }
#endif
    const int lastU = nChromaCount > 0 ? pU[nChromaCount - 1] : kNeutralChroma;
    const int lastV = nChromaCount > 0 ? pV[nChromaCount - 1] : kNeutralChroma;
    for (; x < nCount; ++x) {
        const bool inside = x < nChromaCount;
        pDst[x] = PixelToXrgb(pY[2 * x + 1], inside ? pU[x] : lastU, inside ? pV[x] : lastV);
    }
}

void yuv_row_second_pixels_to_xrgb32(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, uint32_t* pDst,
                                     int nCount) {
    yuv_row_second_pixels_to_xrgb32_via(RowPath::kAvx2, pY, pU, pV, nChromaCount, pDst, nCount);
}

void yuv_row_to_bgr24(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, BYTE* pDst, int nWidth) {
    yuv_row_to_bgr24_via(RowPath::kAvx2, pY, pU, pV, nChromaCount, pDst, nWidth);
}

void yuv_row_to_xrgb32(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, uint32_t* pDst, int nWidth) {
    yuv_row_to_xrgb32_via(RowPath::kAvx2, pY, pU, pV, nChromaCount, pDst, nWidth);
}

void yv12_to_rgb24_mmx(const BYTE* pY, int nYStride, const BYTE* pU, const BYTE* pV, int nUVStride, BYTE* pDst,
                       int nWidth, int nHeight, int nDstStride) {
    const bool bottomUp = nHeight < 0;
    const int height = bottomUp ? -nHeight : nHeight;
    if (nWidth <= 0 || height == 0)
        return;
    const int chromaRows = height / 2;
    const int chromaCols = nWidth / 2;
    const RowPath path = Available(RowPath::kAvx2);
    // Rows 2k and 2k + 1 share a chroma row: their chroma terms are worked
    // out once.
    for (int r = 0; r < height; r += 2) {
        const int rows = std::min(2, height - r);
        // Chroma rows advance after every odd row, from the first row of the
        // plane or, bottom-up, from its last row.
        const int c = ClampChroma(bottomUp ? chromaRows - 1 - r / 2 : r / 2, chromaRows);
        const BYTE* u = c < 0 ? pU : pU + static_cast<ptrdiff_t>(c) * nUVStride;
        const BYTE* v = c < 0 ? pV : pV + static_cast<ptrdiff_t>(c) * nUVStride;
        const int chroma = c < 0 ? 0 : chromaCols;
        const BYTE* y[2];
        BYTE* d[2];
        for (int k = 0; k < rows; ++k) {
            const int yRow = bottomUp ? height - 1 - (r + k) : r + k;
            y[k] = pY + static_cast<ptrdiff_t>(yRow) * nYStride;
            d[k] = pDst + static_cast<ptrdiff_t>(r + k) * nDstStride;
        }
        int x = 0;
#if defined(QL_AVX2_ROWS)
        if (path == RowPath::kAvx2)
            x = Avx2Bgr24(y[0], rows > 1 ? y[1] : nullptr, u, v, ChromaCovered(chroma, nWidth), d[0],
                          rows > 1 ? d[1] : nullptr);
#endif
        for (int k = 0; k < rows; ++k)
            Bgr24RowFrom(path, y[k], u, v, chroma, d[k], nWidth, x);
    }
}
