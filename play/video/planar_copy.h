#pragma once

#include <cstddef>
#include <cstdint>

// One decoded 4:2:0 picture as a decoder hands it out: three planes with
// their own strides.
struct PlanarSource {
    int nWidth;
    int nHeight;
    int nStrideY;
    int nStrideUV;
    const uint8_t* pY;
    const uint8_t* pU;
    const uint8_t* pV;
};

// Bytes of the library's contiguous 4:2:0 layout of w x h: Y (w x h), U at
// w*h, V at w*h*5/4, chroma planes (w/2) x (h/2), all rounded toward zero.
size_t PlanarSize(int w, int h);

// The planes of the contiguous layout of w x h at base.
struct PlanarPlanes {
    uint8_t* pY;
    uint8_t* pU;
    uint8_t* pV;
};
PlanarPlanes PlanesOf(uint8_t* base, int w, int h);

// Paints black whatever of the contiguous layout of dstW x dstH at dst lies
// outside its top-left srcW x srcH part (a smaller picture written there in
// place, with the layout's strides).
void PadPlanar420(uint8_t* dst, int dstW, int dstH, int srcW, int srcH);

// Writes src into the contiguous layout of dstW x dstH at dst: a larger
// picture is cropped to its top-left part, a smaller one padded with black.
// false, and nothing written, when the layout needs more than dstSize bytes
// or the source is unusable.
bool CopyPlanar420(const PlanarSource& src, uint8_t* dst, size_t dstSize, int dstW, int dstH);
