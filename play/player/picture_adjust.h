#pragma once

#include <cstdint>

#include "qlplayer.h"

// The player's picture preparation, on planar 4:2:0 pictures in place: the
// crop of two coded sizes to their display size, and brightness, contrast,
// saturation and hue.

// The colour settings as the player keeps them. The host's scale is 0..128
// for each, 64 neutral; values outside it are clamped first, so the hue
// never leaves the rotation tables.
struct ColorSettings {
    static constexpr int kHostMax = 128;

    int nBrightness = 0;   // -256..256, added to luma
    int nContrast = 128;   // 0..256, luma gain in 1/128
    int nSaturation = 64;  // 0..128, chroma gain in 1/64
    int nHue = 0;          // -180..180 degrees

    static ColorSettings FromHost(int brightness, int contrast, int saturation, int hue);
    // The host's scale again (integer division: a hue can read back one lower).
    void ToHost(int* pBrightness, int* pContrast, int* pSaturation, int* pHue) const;
    bool LumaNeutral() const { return nBrightness == 0 && nContrast == 128; }
    bool ChromaNeutral() const { return nSaturation == 64 && nHue == 0; }
};

// The display height of a coded size that carries padding rows: 176 x 128
// shows 176 x 120 and 1920 x 1088 shows 1920 x 1080; others are unchanged.
int DisplayHeight(int width, int height);

// Crops a contiguous w x h picture to w x h' (h' = DisplayHeight) in place:
// the luma keeps its top rows, and the chroma planes move down so the picture
// is contiguous again. Returns h'.
int CropToDisplay(BYTE* pBuf, int width, int height);

// Y' = clamp(((Y * contrast + 64) >> 7) + brightness, 0, 255) on nCount
// samples; contrast 0..256, brightness -256..256.
void adjust_luma_mmx(const BYTE* pSrc, BYTE* pDst, int nCount, int contrast, int brightness);

// Rotates (u, v) = (U - 128, V - 128) by hue degrees (-180..180) and scales
// them by saturation / 64 (0..128): nRows rows of nWidth samples, rows
// nStride apart. The output planes may be the input planes.
void adjust_chroma_mmx(const BYTE* pU, const BYTE* pV, BYTE* pUOut, BYTE* pVOut, int nStride, int nWidth, int nRows,
                       int hue, int saturation);

// The rotation tables' entries for d = -180..180 degrees, in 1/128.
int HueSine(int degrees);
int HueCosine(int degrees);
