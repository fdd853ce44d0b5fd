/*
 * Works on the pixels of contiguous pictures whose luma stride equals their width: field blending,
 * mask drawing, rectangle filling and vertical smoothing. The routines are independent of each
 * other and keep no state. All but filter_still change the picture in place; that one needs a
 * separate destination, because it reads each source row again for the row below it.
 */
#include "still_processing.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kStripRows = 8;
constexpr int kGroupBytes = 4;
constexpr int kCombMin = 18;      // the neighbouring rows' difference that can show combing
constexpr int kCombFactor = 756;  // rows two apart below 756/1024 of it: combed
constexpr int kCombRowsToBlend = 2;

inline int Sad4(const BYTE* a, const BYTE* b) {
    int s = 0;
    for (int i = 0; i < kGroupBytes; ++i)
        s += std::abs(a[i] - b[i]);
    return s;
}

// The row that stands in for row r of a plane of nHeight rows: itself inside
// the plane, else the last row of the same field, else the last row.
inline int RowInPlane(int r, int nHeight) {
    if (r < nHeight)
        return r;
    // With 10 rows, row 10 becomes row 8 and row 11 becomes row 9. With a single row, row 1 has no
    // row of its own field and row 0 is used.
    int last = nHeight - 1;
    if ((last & 1) != (r & 1))
        --last;
    return last >= 0 ? last : nHeight - 1;
}

}  // namespace

void deinterlace_blend(BYTE* pY, int nStride, int nHeight) {
    if (!pY || nHeight < 1 || nStride <= 2 * kGroupBytes)
        return;
    const int strips = (nHeight - 1) / kStripRows + 1;
    for (int s = 0; s < strips; ++s) {
        const int first = s * kStripRows;
        // The ninth pointer is the first row of the next strip, needed as lower neighbour of the
        // strip's last row.
        BYTE* rows[kStripRows + 1];
        for (int k = 0; k <= kStripRows; ++k)
            rows[k] = pY + static_cast<ptrdiff_t>(RowInPlane(first + k, nHeight)) * nStride;
        // The first and last groups of a row are left out, so the outer columns are never blended.
        for (int c = kGroupBytes; c < nStride - kGroupBytes; c += kGroupBytes) {
            int combed = 0;
            for (int k = 0; k < kStripRows - 1; ++k) {
                const int d1 = Sad4(rows[k] + c, rows[k + 1] + c);
                const int d2 = Sad4(rows[k] + c, rows[k + 2] + c);
                // Combing shows where adjacent rows differ more than rows of the same field do.
                // For d1 = 100 the limit is 75600 >> 10 = 73, so d2 must be 72 or less.
                if (d1 >= kCombMin && d2 < ((d1 * kCombFactor) >> 10))
                    ++combed;
            }
            if (combed < kCombRowsToBlend)
                continue;
            // Only odd rows are rewritten, each from the even rows around it. Even rows keep their
            // decoded values, so neither the order of the rows nor that of the strips affects the
            // result.
            for (int k = 1; k < kStripRows; k += 2) {
                // Past the plane the pointers stand for earlier rows, which must not be written a
                // second time.
                if (first + k >= nHeight)
                    break;
                for (int i = 0; i < kGroupBytes; ++i)
                    rows[k][c + i] = static_cast<BYTE>((rows[k - 1][c + i] + rows[k + 1][c + i] + 1) >> 1);
            }
        }
    }
}

void draw_mask_16x16(int64_t nX, int64_t nY, int nStride, int nHeight, const BYTE* pMask, BYTE* pY) {
    if (!pMask || !pY || nStride <= 0 || nHeight <= 0)
        return;
    for (int r = 0; r < 16; ++r) {
        // The row is worked out in 64 bits and tested on its own, so a mask partly outside the
        // picture is clipped rather than dropped.
        const int64_t row = nY + r;
        if (row < 0 || row >= nHeight)
            continue;
        const unsigned word = static_cast<unsigned>(pMask[2 * r]) << 8 | pMask[2 * r + 1];
        BYTE* line = pY + static_cast<ptrdiff_t>(row) * nStride;
        for (int b = 0; b < 16; ++b) {
            // A set bit leaves the picture alone; a clear one inverts the luma, so 16 becomes 239.
            // Drawing the same mask twice at one place restores the picture.
            if (word & (1u << b))
                continue;
            const int64_t col = nX + 16 - b;
            if (col >= 0 && col < nStride)
                line[col] = static_cast<BYTE>(255 - line[col]);
        }
    }
}

void fill_rect_i420(BYTE* pPic, int nStride, int nPicHeight, int nX, int nY, int nWidth, int nHeight, uint32_t colour,
                    int32_t enable) {
    if (!pPic || enable == 0 || nStride <= 0 || nPicHeight <= 0)
        return;
    if (nX < 0 || nY < 0 || nWidth <= 0 || nHeight <= 0)
        return;
    // A rectangle that does not fit entirely is refused, not clipped. The sums are 64-bit because
    // two large ints could overflow.
    if (int64_t{nX} + nWidth > nStride || int64_t{nY} + nHeight > nPicHeight)
        return;
    // The lowest byte is luma, then U, then V: 0x112233 gives Y 0x33, U 0x22 and V 0x11. The top
    // byte is ignored.
    const BYTE y = static_cast<BYTE>(colour), u = static_cast<BYTE>(colour >> 8), v = static_cast<BYTE>(colour >> 16);
    const size_t stride = static_cast<size_t>(nStride);
    const size_t luma = stride * static_cast<size_t>(nPicHeight);
    for (int r = nY; r < nY + nHeight; ++r)
        std::memset(pPic + r * stride + static_cast<size_t>(nX), y, static_cast<size_t>(nWidth));
    const size_t chromaStride = stride / 2;
    BYTE* planeU = pPic + luma;
    BYTE* planeV = pPic + luma * 5 / 4;
    // Chroma sizes round down, so a rectangle one pixel wide or high changes luma only.
    const int chromaWidth = nWidth / 2;
    if (chromaWidth <= 0)
        return;
    for (int r = nY / 2; r < nY / 2 + nHeight / 2; ++r) {
        const size_t at = r * chromaStride + static_cast<size_t>(nX / 2);
        std::memset(planeU + at, u, static_cast<size_t>(chromaWidth));
        std::memset(planeV + at, v, static_cast<size_t>(chromaWidth));
    }
}

void filter_still(const BYTE* pSrc, BYTE* pDst, int nWidth, int nHeight) {
    if (!pSrc || !pDst || nWidth <= 0 || nHeight <= 0)
        return;
    const size_t w = static_cast<size_t>(nWidth);
    for (int r = 0; r < nHeight; ++r) {
        // The first and last rows stand in for their missing neighbours, which keeps the reads
        // inside the plane.
        const BYTE* above = pSrc + static_cast<size_t>(r > 0 ? r - 1 : r) * w;
        const BYTE* here = pSrc + static_cast<size_t>(r) * w;
        const BYTE* below = pSrc + static_cast<size_t>(r + 1 < nHeight ? r + 1 : r) * w;
        BYTE* out = pDst + static_cast<size_t>(r) * w;
        // The weights are 1, 2, 1 with rounding: 10, 20 and 40 give (10 + 40 + 40 + 2) >> 2 = 23.
        for (size_t x = 0; x < w; ++x)
            out[x] = static_cast<BYTE>((above[x] + 2 * here[x] + below[x] + 2) >> 2);
    }
    const size_t luma = w * static_cast<size_t>(nHeight);
    const size_t chroma = static_cast<size_t>(nWidth / 2) * static_cast<size_t>(nHeight / 2);
    // Chroma is copied unfiltered, so that pDst holds a complete picture.
    std::memcpy(pDst + luma, pSrc + luma, chroma);
    std::memcpy(pDst + luma * 5 / 4, pSrc + luma * 5 / 4, chroma);
}
