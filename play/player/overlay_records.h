#pragma once

#include "qlplayer.h"

// The overlays that data frames set and the still post-processing draws into
// still pictures; pictures on the normal road carry none.

// Up to 64 masks of 16 x 16 pixels, one bit a pixel, 32 bytes a mask; mask i
// lies at (nX + 16 x i, nY).
struct OverlayMaskSet {
    BYTE data[2048] = {};
    int bEnable = 0;
    int nCount = 0;
    int nX = 0;
    int nY = 0;
};

// A rectangle filled with one colour.
struct OverlayRect {
    int nX = 0;
    int nY = 0;
    int nWidth = 0;
    int nHeight = 0;
    BYTE byY = 0;
    BYTE byU = 0;
    BYTE byV = 0;
    BYTE bySpare = 0;
    int bEnable = 0;
};
