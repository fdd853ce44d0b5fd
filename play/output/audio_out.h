#pragma once

#include "qlplayer.h"

// A sound output for blocks of PCM.
class AudioOut {
public:
    // 0 opened for the format, or a negative code.
    virtual int Open(int nChannels, int nSampleRate, int nBits, int nReserved) = 0;
    virtual int Close() = 0;
    // Queues one block for playing; may wait while the output is full.
    virtual int Write(BYTE* pData, int nLen) = 0;
    virtual void Stop() = 0;
    // The format as last opened (also when that open failed).
    virtual void GetFormat(int* pChannels, int* pSampleRate, int* pBits) const = 0;
    virtual ~AudioOut() = default;
};
