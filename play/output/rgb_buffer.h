#pragma once

#include <cstddef>

#include "qlplayer.h"

// One 24-bit picture, bottom row first, each pixel as blue, green, red: the
// layout of a bottom-up device-independent bitmap, whose rows are padded to
// whole 4-byte words.
class RgbBuffer {
public:
    RgbBuffer() = default;
    ~RgbBuffer() { Free(); }
    RgbBuffer(const RgbBuffer&) = delete;
    RgbBuffer& operator=(const RgbBuffer&) = delete;

    // Bytes from one row to the next for a width.
    static int StrideFor(int nWidth) { return (nWidth * 3 + 3) & ~3; }

    // Nothing when the size is kept; else the bytes are made anew and
    // zeroed. False when they cannot be allocated (the buffer is empty then).
    bool Resize(int nWidth, int nHeight);
    BYTE* Row(int y) const { return pData + static_cast<size_t>(y) * StrideFor(nWidth); }
    void Free();

    BYTE* Data() const { return pData; }
    int Width() const { return nWidth; }
    int Height() const { return nHeight; }
    int Stride() const { return StrideFor(nWidth); }
    size_t Bytes() const { return static_cast<size_t>(Stride()) * nHeight; }

private:
    BYTE* pData = nullptr;
    int nWidth = 0;
    int nHeight = 0;
};
