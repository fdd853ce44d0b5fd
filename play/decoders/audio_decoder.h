#pragma once

#include <array>
#include <cstdint>

#include "decoder.h"

// G.711 and PCM: every audio codec number (7 and above). Stateless and
// ready from construction; nothing is allocated on any call.
class AudioDecoder : public Decoder {
public:
    // The engine's sound block.
    static constexpr int kOutSize = 16384;

    // 16-bit linear PCM for each code byte. A-law is exactly G.711; µ-law too,
    // except the two zero codes 0x7F and 0xFF, which give -2 and +2.
    static const std::array<int16_t, 256> alaw_pcm16_table;
    static const std::array<int16_t, 256> ulaw_pcm16_table;

    AudioDecoder() = default;
    virtual ~AudioDecoder();

    // nHint is the codec number; nFlag (bits per sample) and pOutLen are not
    // read. Returns the number of bytes written to pOut, 0 for none. Output
    // that would not fit into nOutSize bytes is not written at all.
    int Decode(const BYTE* pData, int nLen, BYTE* pOut, int nOutSize, int nHint, int nFlag,
               int* pOutLen) override;
    int Reset() override { return 0; }
    int SetPicSize(int, int) override { return 0; }
};
