#include "picture_adjust.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {
constexpr int kDegrees = 361;  // -180..180

struct RotationTables {
    std::array<int, kDegrees> sine{};
    std::array<int, kDegrees> cosine{};
    RotationTables() {
        // The value of pi these factors have always been made with: the sine
        // of 90 degrees is 127, the cosine of 180 degrees -127.
        constexpr double kPi = 3.1415926;
        for (int d = -180; d <= 180; ++d) {
            double rad = d * kPi / 180.0;
            sine[d + 180] = static_cast<int>(std::trunc(128.0 * std::sin(rad)));
            cosine[d + 180] = static_cast<int>(std::trunc(128.0 * std::cos(rad)));
        }
    }
};

// Built once, on first use, by whichever port needs it first; the static's
// initialisation is thread-safe, so no port sees a half-built table.
const RotationTables& Tables() {
    static const RotationTables tables;
    return tables;
}

int ClampHost(int s) { return std::clamp(s, 0, ColorSettings::kHostMax); }

BYTE Saturate(int v) { return static_cast<BYTE>(std::clamp(v, 0, 255)); }
}  // namespace

ColorSettings ColorSettings::FromHost(int brightness, int contrast, int saturation, int hue) {
    ColorSettings c;
    c.nBrightness = ClampHost(brightness) * 4 - 256;
    c.nContrast = ClampHost(contrast) * 2;
    c.nSaturation = ClampHost(saturation);
    c.nHue = (ClampHost(hue) * 45) / 16 - 180;
    return c;
}

void ColorSettings::ToHost(int* pBrightness, int* pContrast, int* pSaturation, int* pHue) const {
    *pBrightness = (nBrightness + 256) / 4;
    *pContrast = nContrast / 2;
    *pSaturation = nSaturation;
    *pHue = ((nHue + 180) * 16) / 45;
}

int DisplayHeight(int width, int height) {
    if (width == 176 && height == 128)
        return 120;
    if (width == 1920 && height == 1088)
        return 1080;
    return height;
}

int CropToDisplay(BYTE* pBuf, int width, int height) {
    int shown = DisplayHeight(width, height);
    if (shown == height || !pBuf)
        return shown;
    const size_t w = static_cast<size_t>(width);
    const size_t chroma = w * shown / 4;  // the top shown/2 rows of a chroma plane
    std::memmove(pBuf + w * shown, pBuf + w * height, chroma);
    std::memmove(pBuf + w * shown * 5 / 4, pBuf + w * height * 5 / 4, chroma);
    return shown;
}

void adjust_luma_mmx(const BYTE* pSrc, BYTE* pDst, int nCount, int contrast, int brightness) {
    // The sums stay within 16 bits for contrast up to 256, as the lanes of a
    // vector unit hold them; the compiler vectorises this loop.
    for (int i = 0; i < nCount; ++i) {
        unsigned scaled = (static_cast<unsigned>(pSrc[i]) * static_cast<unsigned>(contrast) + 64u) >> 7;
        pDst[i] = Saturate(static_cast<int>(scaled) + brightness);
    }
}

void adjust_chroma_mmx(const BYTE* pU, const BYTE* pV, BYTE* pUOut, BYTE* pVOut, int nStride, int nWidth, int nRows,
                       int hue, int saturation) {
    const RotationTables& t = Tables();
    const int d = std::clamp(hue, -180, 180) + 180;
    const int co = t.cosine[d];
    const int si = t.sine[d];
    for (int r = 0; r < nRows; ++r) {
        const size_t row = static_cast<size_t>(r) * nStride;
        for (int c = 0; c < nWidth; ++c) {
            const int u = pU[row + c] - 128;
            const int v = pV[row + c] - 128;
            const int u2 = (((u * co) >> 7) + ((v * si) >> 7)) * saturation >> 6;
            const int v2 = (((v * co) >> 7) - ((u * si) >> 7)) * saturation >> 6;
            pUOut[row + c] = Saturate(u2 + 128);
            pVOut[row + c] = Saturate(v2 + 128);
        }
    }
}

int HueSine(int degrees) { return Tables().sine[std::clamp(degrees, -180, 180) + 180]; }

int HueCosine(int degrees) { return Tables().cosine[std::clamp(degrees, -180, 180) + 180]; }
