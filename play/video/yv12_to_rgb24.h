#pragma once

#include <cstddef>

#include "picture_converters.h"
#include "qlplayer.h"

// The snapshot writers' colour conversion: fixed-point BT.601 with 13-bit
// lookup tables, worked on blocks of 2 x 2 pixels. A negative height writes
// the picture's last row first. An odd last row or column is not written:
// callers clear it.

// Blue, green, red in this order; rows dstPitch pixels (3 bytes each) apart.
void yv12_to_rgb24_c(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride, int uvStride,
                     int width, int height);

// The same conversion into rows dstStride bytes apart (a padded bitmap row
// need not hold whole pixels), in either order, along a given way: the
// vector ways give the tables' bytes exactly and write nothing outside the
// 2 x 2 blocks, so a row's padding and an odd last column keep what they
// held. A way the processor lacks falls back to the fastest it has.
enum class Rgb24Order { kBgr, kRgb };
void yv12_to_rgb24_rows(RowPath path, Rgb24Order order, BYTE* dst, ptrdiff_t dstStride, const BYTE* pY, const BYTE* pU,
                        const BYTE* pV, int yStride, int uvStride, int width, int height);

// libjpeg's colour step for the JPEG snapshot, worked straight from the
// picture: the pixels of the conversion above in the order red, green, blue
// (an odd last column black), turned into the encoder's full-range YCbCr by
// its own fixed-point formulas, chroma averaged over each 2 x 2 block with
// its alternating rounding, and rows widened to whole blocks as the encoder
// widens them. Handed to libjpeg as raw data, these planes give the file
// that compressing those pixels gives, byte for byte. One row pair: luma
// rows y0 and y1 sharing chroma rows u and v (y0 null: an odd picture's
// last row, black, with the copy the encoder adds below it); lumaCols luma
// and chromaCols chroma samples are written to each output row, nothing
// past them. Ways as above.
void yv12_to_jpeg_ycc_pair(RowPath path, const BYTE* y0, const BYTE* y1, const BYTE* u, const BYTE* v, int width,
                           BYTE* outY0, BYTE* outY1, BYTE* outCb, BYTE* outCr, int lumaCols, int chromaCols);
