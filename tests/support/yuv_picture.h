#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A decoded planar 4:2:0 picture in the library's contiguous layout: Y, then
// U at width x height, then V at width x height x 5/4, width x height x 3/2
// bytes in all, held in a buffer of exactly that size.
class YuvPicture {
public:
    YuvPicture(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int ChromaWidth() const { return m_width / 2; }
    int ChromaHeight() const { return m_height / 2; }
    uint8_t* Y() { return m_bytes.data(); }
    uint8_t* U() { return m_bytes.data() + size_t(m_width) * m_height; }
    uint8_t* V() { return m_bytes.data() + size_t(m_width) * m_height * 5 / 4; }
    uint8_t& Y(int x, int y) { return Y()[size_t(y) * m_width + x]; }
    uint8_t& U(int j, int i) { return U()[size_t(i) * ChromaWidth() + j]; }
    uint8_t& V(int j, int i) { return V()[size_t(i) * ChromaWidth() + j]; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

    // A pattern in which neighbouring samples and rows differ, so that a
    // wrong row or column shows.
    void FillPattern(unsigned seed = 1);
    // One colour everywhere.
    void Fill(uint8_t y, uint8_t u, uint8_t v);

private:
    int m_width, m_height;
    std::vector<uint8_t> m_bytes;
};
