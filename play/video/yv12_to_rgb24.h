#pragma once

#include "qlplayer.h"

// The snapshot writers' colour conversion: fixed-point BT.601 with 13-bit
// lookup tables, worked on blocks of 2 x 2 pixels. Rows are dstPitch pixels
// (3 bytes each) apart; a negative height writes the picture's last row
// first. An odd last row or column is not written: callers clear their
// buffer first.

// Blue, green, red in this order.
void yv12_to_rgb24_c(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride,
                     int uvStride, int width, int height);
// Red, green, blue in this order, for the JPEG encoder.
void yv12_to_rgb24_rgb_order(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride,
                             int uvStride, int width, int height);
