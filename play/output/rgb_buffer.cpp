/*
 * Holds one 24-bit picture's bytes, zeroed on allocation and made anew only when the size changes.
 */
#include "rgb_buffer.h"

#include <cstring>
#include <new>

bool RgbBuffer::Resize(int width, int height) {
    if (pData && width == nWidth && height == nHeight)
        return true;
    Free();
    // Width 5 gives (15 + 3) & ~3 = 16 bytes a row, so 3 rows take 48.
    const size_t bytes = static_cast<size_t>(StrideFor(width)) * height;
    pData = new (std::nothrow) BYTE[bytes];
    if (!pData)
        return false;
    std::memset(pData, 0, bytes);
    nWidth = width;
    nHeight = height;
    return true;
}

void RgbBuffer::Free() {
    delete[] pData;
    pData = nullptr;
    nWidth = 0;
    nHeight = 0;
}
