#pragma once

#include <array>
#include <cstdint>

#include "decoder.h"

// G.711 and PCM: every audio codec (Codec::kPcm and above). Stateless and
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

    // The codec is in.nSoundCodec. kOutput with nBytes of PCM; kNoOutput for
    // an unknown codec, no bytes, or output that would not fit into
    // nCapacity (nothing is written then).
    DecodeStatus Decode(const DecodeInput& in, DecodeOutput& out) override;
    // The PCM bytes of one frame, 0 for none (the expansion behind Decode).
    int DecodeBytes(const BYTE* pData, int nLen, BYTE* pOut, int nOutSize, Codec nCodec) const;
    // Bits per sample of what Decode writes for nCodec: G.711 expands to
    // 16-bit samples and kPcm16 is 16-bit PCM, whatever the frame's own
    // bits say; other PCM is copied and keeps nFrameBits. A sound device or
    // file takes its format from this, never from the frame.
    static int OutputBits(Codec nCodec, int nFrameBits);
    int Reset() override { return 0; }
    void SetPicSize(int, int) override {}
};
