#include "support/yuv_picture.h"

#include <algorithm>

YuvPicture::YuvPicture(int width, int height)
    : m_width(width), m_height(height), m_bytes(size_t(width) * height * 3 / 2) {}

void YuvPicture::FillPattern(unsigned seed) {
    uint32_t s = seed * 2654435761u + 12345u;
    for (auto& b : m_bytes) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 16);
    }
}

void YuvPicture::Fill(uint8_t y, uint8_t u, uint8_t v) {
    size_t luma = size_t(m_width) * m_height;
    std::fill(m_bytes.begin(), m_bytes.begin() + luma, y);
    std::fill(m_bytes.begin() + luma, m_bytes.begin() + luma * 5 / 4, u);
    std::fill(m_bytes.begin() + luma * 5 / 4, m_bytes.end(), v);
}
