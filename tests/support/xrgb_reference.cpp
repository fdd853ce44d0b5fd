#include "support/xrgb_reference.h"

#include "picture_converters.h"

std::vector<uint32_t> XrgbReference(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    const int cw = w / 2;
    for (int y = 0; y < h; ++y) {
        const size_t c = size_t(y / 2) * cw;
        yuv_row_to_xrgb32(pY + size_t(y) * w, pU + c, pV + c, cw, &px[size_t(y) * w], w);
    }
    return px;
}
