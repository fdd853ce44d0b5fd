/*
 * Lays 4:2:0 pictures out in one contiguous buffer, cropping or padding them to the target size.
 * CopyPlanar420 checks its arguments, PlanesOf places the three planes, and CopyPlane then fills
 * each of them. PadPlanar420 takes the same path without a source, so that only the margins are
 * written. Nothing is kept between calls.
 */
#include "planar_copy.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackUV = 128;

// The rows of a plane of dstW x dstH at dst: the first srcH of them, up to
// dstH, get their first srcW bytes from src (when given), the rest fill.
void CopyPlane(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstW, int dstH, uint8_t fill) {
    // Clamping crops a larger source and turns a negative size into a plane that is all fill.
    const int w = std::clamp(srcW, 0, dstW);
    const int h = std::clamp(srcH, 0, dstH);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = dst + static_cast<size_t>(y) * dstW;
        // Without a source the top-left part stays as it is, which lets PadPlanar420 keep a
        // picture already in place.
        if (src)
            std::memcpy(row, src + static_cast<ptrdiff_t>(y) * srcStride, static_cast<size_t>(w));
        if (w < dstW)
            std::memset(row + w, fill, static_cast<size_t>(dstW - w));
    }
    if (h < dstH)
        std::memset(dst + static_cast<size_t>(h) * dstW, fill, static_cast<size_t>(dstH - h) * dstW);
}
}  // namespace

PlanarPlanes PlanesOf(uint8_t* base, int w, int h) {
    const size_t area = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    // For 352 x 288 the area is 101376, so U starts at 101376 and V at 126720.
    return {base, base + area, base + area * 5 / 4};
}

void PadPlanar420(uint8_t* dst, int dstW, int dstH, int srcW, int srcH) {
    if (!dst || dstW <= 0 || dstH <= 0 || (srcW >= dstW && srcH >= dstH))
        return;
    const PlanarPlanes out = PlanesOf(dst, dstW, dstH);
    CopyPlane(nullptr, 0, srcW, srcH, out.pY, dstW, dstH, kBlackY);
    CopyPlane(nullptr, 0, srcW / 2, srcH / 2, out.pU, dstW / 2, dstH / 2, kBlackUV);
    CopyPlane(nullptr, 0, srcW / 2, srcH / 2, out.pV, dstW / 2, dstH / 2, kBlackUV);
}

size_t PlanarSize(int w, int h) {
    if (w <= 0 || h <= 0)
        return 0;
    return static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2;
}

bool CopyPlanar420(const PlanarSource& src, uint8_t* dst, size_t dstSize, int dstW, int dstH) {
    const size_t need = PlanarSize(dstW, dstH);
    if (!dst || need == 0 || need > dstSize)
        return false;
    // These checks come before the first write, so a refused picture leaves dst untouched.
    if (src.nWidth <= 0 || src.nHeight <= 0 || !src.pY || !src.pU || !src.pV || src.nStrideY < src.nWidth ||
        src.nStrideUV < src.nWidth / 2)
        return false;
    const PlanarPlanes out = PlanesOf(dst, dstW, dstH);
    CopyPlane(src.pY, src.nStrideY, src.nWidth, src.nHeight, out.pY, dstW, dstH, kBlackY);
    CopyPlane(src.pU, src.nStrideUV, src.nWidth / 2, src.nHeight / 2, out.pU, dstW / 2, dstH / 2, kBlackUV);
    CopyPlane(src.pV, src.nStrideUV, src.nWidth / 2, src.nHeight / 2, out.pV, dstW / 2, dstH / 2, kBlackUV);
    return true;
}
