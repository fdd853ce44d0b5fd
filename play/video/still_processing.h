#pragma once

#include <cstdint>

#include "qlplayer.h"

// Routines that work on the still picture of a seek or a single step, in the
// decoded 4:2:0 layout (luma stride equal to the width, U at width x height,
// V at width x height x 5/4). None reads or writes outside the picture.

// Comb detector and field blender on the luma plane, in place: strips of 8
// rows, column groups of 4 bytes from byte 4 while the group starts below
// nStride - 4. Where 2 or more of a group's 7 row steps look combed, rows 1,
// 3, 5 and 7 of the strip become the rounded-up average of their neighbours.
// Rows of a strip past the plane read the nearest row of the same field
// inside it and are never written.
void deinterlace_blend(BYTE* pY, int nStride, int nHeight);

// One 16 x 16 mask (32 bytes, a big-endian 16-bit word a row): each cleared
// bit b of row r inverts the luma sample at row nY + r, column nX + 16 - b.
// Samples outside the nStride x nHeight plane are left alone; positions are
// 64-bit, so none wraps into a neighbouring row.
void draw_mask_16x16(int64_t nX, int64_t nY, int nStride, int nHeight, const BYTE* pMask, BYTE* pY);

// Fills a rectangle in all three planes with a colour (Y in bits 0-7, U in
// 8-15, V in 16-23). Nothing when enable is 0, a size is not positive, a
// corner is negative, or the rectangle reaches beyond the picture.
void fill_rect_i420(BYTE* pPic, int nStride, int nPicHeight, int nX, int nY, int nWidth, int nHeight, uint32_t colour,
                    int32_t enable);

// The still filter: a vertical 1-2-1 blend of each luma row with its two
// neighbours (the picture's own edge row standing in beyond it), so both
// fields of a frame meet; chroma is copied. pDst holds a picture of the same
// size and does not overlap pSrc.
void filter_still(const BYTE* pSrc, BYTE* pDst, int nWidth, int nHeight);
