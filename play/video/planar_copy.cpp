#include "planar_copy.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackUV = 128;

void CopyPlane(const uint8_t* src, int srcStride, int srcW, int srcH, uint8_t* dst, int dstW, int dstH,
               uint8_t fill) {
    const int w = std::min(srcW, dstW);
    const int h = std::min(srcH, dstH);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = dst + static_cast<size_t>(y) * dstW;
        std::memcpy(row, src + static_cast<ptrdiff_t>(y) * srcStride, static_cast<size_t>(w));
        if (w < dstW)
            std::memset(row + w, fill, static_cast<size_t>(dstW - w));
    }
    if (h < dstH)
        std::memset(dst + static_cast<size_t>(h) * dstW, fill, static_cast<size_t>(dstH - h) * dstW);
}
}  // namespace

size_t PlanarSize(int w, int h) {
    if (w <= 0 || h <= 0)
        return 0;
    return static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2;
}

bool CopyPlanar420(const PlanarSource& src, uint8_t* dst, size_t dstSize, int dstW, int dstH) {
    const size_t need = PlanarSize(dstW, dstH);
    if (!dst || need == 0 || need > dstSize)
        return false;
    if (src.nWidth <= 0 || src.nHeight <= 0 || !src.pY || !src.pU || !src.pV || src.nStrideY < src.nWidth ||
        src.nStrideUV < src.nWidth / 2)
        return false;
    const size_t area = static_cast<size_t>(dstW) * static_cast<size_t>(dstH);
    CopyPlane(src.pY, src.nStrideY, src.nWidth, src.nHeight, dst, dstW, dstH, kBlackY);
    CopyPlane(src.pU, src.nStrideUV, src.nWidth / 2, src.nHeight / 2, dst + area, dstW / 2, dstH / 2, kBlackUV);
    CopyPlane(src.pV, src.nStrideUV, src.nWidth / 2, src.nHeight / 2, dst + area * 5 / 4, dstW / 2, dstH / 2,
              kBlackUV);
    return true;
}
