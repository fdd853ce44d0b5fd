#include "yv12_to_rgb24.h"

#include <cstddef>

namespace {

struct Tables {
    int y[256];
    int uBlue[256];
    int uGreen[256];
    int vGreen[256];
    int vRed[256];
    Tables() {
        for (int i = 0; i < 256; ++i) {
            y[i] = (i - 16) * 9535;
            uBlue[i] = (i - 128) * 16531;
            uGreen[i] = (i - 128) * 3203;
            vGreen[i] = (i - 128) * 6660;
            vRed[i] = (i - 128) * 13074;
        }
    }
};

// Filled once, on first use, safely when two threads convert at once.
const Tables& ColourTables() {
    static const Tables t;
    return t;
}

inline BYTE Clamp(int v) { return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Offsets of red and blue within a pixel: BGR (0, 2) or RGB (2, 0).
template <int kBlue, int kRed>
void Convert(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride, int uvStride,
             int width, int height) {
    const Tables& t = ColourTables();
    const bool bottomUp = height < 0;
    const int rows = bottomUp ? -height : height;
    const ptrdiff_t dstRow = static_cast<ptrdiff_t>(dstPitch) * 3;
    for (int pair = 0; pair < rows / 2; ++pair) {
        // Bottom-up, the first pair is the picture's last two rows, lower
        // row first.
        const int top = bottomUp ? rows - 2 - 2 * pair : 2 * pair;
        const int chromaRow = top / 2;
        const BYTE* y0 = pY + static_cast<ptrdiff_t>(top) * yStride;
        const BYTE* y1 = y0 + yStride;
        const BYTE* u = pU + static_cast<ptrdiff_t>(chromaRow) * uvStride;
        const BYTE* v = pV + static_cast<ptrdiff_t>(chromaRow) * uvStride;
        BYTE* d0 = dst + static_cast<ptrdiff_t>(2 * pair) * dstRow;
        BYTE* d1 = d0 + dstRow;
        // The destination's first row of the pair is the upper source row
        // top-down and the lower one bottom-up.
        const BYTE* s0 = bottomUp ? y1 : y0;
        const BYTE* s1 = bottomUp ? y0 : y1;
        for (int x = 0; x + 1 < width; x += 2) {
            const int cu = u[x / 2], cv = v[x / 2];
            const int blue = t.uBlue[cu];
            const int green = t.uGreen[cu] + t.vGreen[cv];
            const int red = t.vRed[cv];
            auto put = [&](const BYTE* s, BYTE* d) {
                for (int i = 0; i < 2; ++i) {
                    const int l = t.y[s[x + i]];
                    BYTE* p = d + 3 * (x + i);
                    p[kBlue] = Clamp((l + blue) >> 13);
                    p[1] = Clamp((l - green) >> 13);
                    p[kRed] = Clamp((l + red) >> 13);
                }
            };
            put(s0, d0);
            put(s1, d1);
        }
    }
}

}  // namespace

void yv12_to_rgb24_c(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride,
                     int uvStride, int width, int height) {
    Convert<0, 2>(dst, dstPitch, pY, pU, pV, yStride, uvStride, width, height);
}

void yv12_to_rgb24_rgb_order(BYTE* dst, int dstPitch, const BYTE* pY, const BYTE* pU, const BYTE* pV, int yStride,
                             int uvStride, int width, int height) {
    Convert<2, 0>(dst, dstPitch, pY, pU, pV, yStride, uvStride, width, height);
}
