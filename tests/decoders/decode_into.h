#pragma once

#include "decoder.h"

// One decode call with its buffers spelled out; bytes, when asked, gets the
// output length the decoder reported.
inline DecodeStatus DecodeInto(Decoder& d, const BYTE* pData, int nLen, BYTE* pOut, int nCapacity,
                               int* pBytes = nullptr) {
    DecodeOutput out{pOut, nCapacity};
    const DecodeStatus r = d.Decode({pData, nLen}, out);
    if (pBytes)
        *pBytes = out.nBytes;
    return r;
}
