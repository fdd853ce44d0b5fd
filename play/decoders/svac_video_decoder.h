#pragma once

#include <cstddef>
#include <memory>

#include "decoder.h"

// What the engine needs of its SVAC decoder (codecs 5 and 6) beyond Decoder.
// The engine deletes it through this interface.
//
// SetParamBlock and SetSvcMode may come from the host's threads while the
// play thread decodes; a new key or mode takes effect as a whole from the
// next frame. Everything else runs on the play thread.
class SvacVideoDecoder : public Decoder {
public:
    virtual ~SvacVideoDecoder() = default;
    // A fresh instance (key failures count from 1 again, SVC mode 0); 0.
    virtual int Open() = 0;
    // Takes the 20-byte key record (key, region flag, enhancement flag, 2
    // spare bytes) from the nLen bytes at pKey, zero-filled when shorter.
    virtual void SetParamBlock(const BYTE* pKey, size_t nLen) = 0;
    // SVC mode 0..2. In mode 2 a decoded picture is followed in the same
    // buffer by its half-size base picture, and Decode's nBytes covers both.
    virtual void SetSvcMode(int nMode) = 0;
    // The extension text of the last decoded picture, once; else null.
    virtual const char* GetExtText() = 0;
};

// The SVAC decoder of a new engine (a SvacDecoder).
std::unique_ptr<SvacVideoDecoder> MakeSvacVideoDecoder();
