#pragma once

#include <cstdint>

#include "qlplayer.h"

// Converters from the decoded planar 4:2:0 picture into the formats the
// display devices take. They are plain routines without state, called once
// per shown picture. Every routine writes whole rows (widths of any value)
// and never reads outside the planes it is given: chroma rows and columns
// beyond a plane reuse its last row or column.

// The planes of a planar 4:2:0 picture. Chroma sample (i, j) covers luma rows
// 2i and 2i + 1 and luma columns 2j and 2j + 1.
struct Yuv420Planes {
    const BYTE* pY = nullptr;
    const BYTE* pU = nullptr;
    const BYTE* pV = nullptr;
    int nYStride = 0;       // bytes from one luma row to the next
    int nUVStride = 0;      // bytes from one chroma row to the next
    int nChromaWidth = 0;   // samples in a chroma row
    int nChromaHeight = 0;  // rows in a chroma plane
    int nWidth = 0;         // the picture's size: nothing beyond it is read
    int nHeight = 0;

    // The decoded picture: luma stride nWidth, chroma planes of nHeight/2 rows
    // of nWidth/2 samples, nWidth/2 apart.
    static Yuv420Planes Contiguous(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nWidth, int nHeight);
};

// Fills a locked surface of nWidth x nHeight pixels, nPitch bytes a row, from
// the picture: the smaller of the two sizes is converted, and a part of the
// surface beyond the picture keeps what it held.
using SurfaceConverter = void (*)(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight);

// Packed "UYVY": a row of 2 x nWidth bytes per picture row, each pixel pair
// as U, Y(left), V, Y(right). Chroma rows advance after a row when the rows
// left, that one included, are odd: rows 2k and 2k + 1 share chroma row k for
// an even height; for an odd height row 0 has chroma row 0 and then rows
// 2k - 1 and 2k share chroma row k. The lone last pixel of an odd width is
// written as a whole pair (its luma twice) when the pitch has room for it,
// else as its first two bytes.
void yuv420_to_uyvy_mmx(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight);
// Packed "YUY2": as "UYVY" with each pair as Y(left), U, Y(right), V.
void yuv420_to_yuy2_mmx(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight);
// Planar "YV12": luma rows nPitch apart; then the V plane at nHeight x nPitch
// and the U plane at nHeight x nPitch x 5/4, rows of nWidth/2 bytes nPitch/2
// apart.
void yuv420_to_yv12(const Yuv420Planes& src, BYTE* pDst, int nPitch, int nWidth, int nHeight);

// The same three for a contiguous decoded picture of exactly nWidth x nHeight.
void yuv420_to_uyvy_mmx(const BYTE* pY, const BYTE* pU, const BYTE* pV, BYTE* pDst, int nPitch, int nWidth,
                        int nHeight);
void yuv420_to_yuy2_mmx(const BYTE* pY, const BYTE* pU, const BYTE* pV, BYTE* pDst, int nPitch, int nWidth,
                        int nHeight);
void yuv420_to_yv12(const BYTE* pY, const BYTE* pU, const BYTE* pV, BYTE* pDst, int nPitch, int nWidth, int nHeight);

// 24-bit rows, each pixel as B, G, R, nHeight rows of 3 x nWidth bytes
// nDstStride apart. The chroma planes have |nHeight|/2 rows of nWidth/2
// samples. A negative nHeight reads the picture from its last row upward (the
// rows still go to pDst in increasing memory order), for bottom-up bitmaps.
void yv12_to_rgb24_mmx(const BYTE* pY, int nYStride, const BYTE* pU, const BYTE* pV, int nUVStride, BYTE* pDst,
                       int nWidth, int nHeight, int nDstStride);

// One row of nWidth pixels with the arithmetic of yv12_to_rgb24_mmx; pixel x
// takes chroma sample x / 2 of pU and pV, the last of nChromaCount beyond
// them (neutral grey when nChromaCount is 0). The first writes B, G, R bytes;
// the second 32-bit 0x00RRGGBB pixels, so a device can show its surfaces in
// the library's own colours.
void yuv_row_to_bgr24(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, BYTE* pDst, int nWidth);
void yuv_row_to_xrgb32(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, uint32_t* pDst, int nWidth);

// One row of a packed 4:2:2 surface ("UYVY" when bUyvy, else "YUY2";
// (nWidth + 1) / 2 pairs) straight to 32-bit 0x00RRGGBB pixels, with the
// arithmetic of yuv_row_to_xrgb32: pixel x takes the chroma of its pair.
void packed_row_to_xrgb32(const BYTE* pRow, bool bUyvy, uint32_t* pDst, int nWidth);

// nCount pixels, each from four bytes of its own: U, unused, V, luma, as the
// second pixel of a "UYVY" pair lies in memory; with the arithmetic of
// yuv_row_to_xrgb32. A "UYVY" row shown at half its width is such words as it
// stands.
void pixel_words_to_xrgb32(const BYTE* pWords, uint32_t* pDst, int nCount);

// nCount pixels, pixel i the second of pair i of a planar row: luma
// pY[2i + 1], chroma sample i of pU and pV (past nChromaCount the last one,
// neutral grey when nChromaCount is 0); with the arithmetic of
// yuv_row_to_xrgb32. A planar row shown at half its width, from an odd
// column, is such pixels.
void yuv_row_second_pixels_to_xrgb32(const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, uint32_t* pDst,
                                     int nCount);

// The ways the row converters can go, slowest first. Every way gives the
// same bytes; the fastest the processor has is taken once, on first use.
enum class RowPath { kScalar, kSse2, kAvx2 };
RowPath FastestRowPath();
// The row converters along a given way (one the processor lacks falls back
// to the fastest it has), so the ways can be held against each other.
void yuv_row_to_bgr24_via(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount, BYTE* pDst,
                          int nWidth);
void yuv_row_to_xrgb32_via(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount,
                           uint32_t* pDst, int nWidth);
void packed_row_to_xrgb32_via(RowPath path, const BYTE* pRow, bool bUyvy, uint32_t* pDst, int nWidth);
void pixel_words_to_xrgb32_via(RowPath path, const BYTE* pWords, uint32_t* pDst, int nCount);
void yuv_row_second_pixels_to_xrgb32_via(RowPath path, const BYTE* pY, const BYTE* pU, const BYTE* pV, int nChromaCount,
                                         uint32_t* pDst, int nCount);
