#include "audio_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

namespace {
// Sound codec numbers that yield nothing.
constexpr uint32_t kNeverDecoded[] = {9, 11, 13, 16, 17, 18, 19, 20, 21, CodecNumber(Codec::kStereo)};

bool NeverDecoded(Codec c) { return std::ranges::find(kNeverDecoded, CodecNumber(c)) != std::end(kNeverDecoded); }

constexpr int16_t ExpandAlaw(uint8_t code) {
    int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

constexpr int16_t ExpandUlaw(uint8_t code) {
    // The two zero codes keep their sign: -2 and +2 rather than 0.
    if (code == 0x7F)
        return -2;
    if (code == 0xFF)
        return 2;
    int u = ~code & 0xFF;
    int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> MakeTable() {
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = Expand(static_cast<uint8_t>(i));
    return t;
}

static_assert(ExpandAlaw(0x00) == -5504 && ExpandAlaw(0x80) == 5504 && ExpandAlaw(0x55) == -8 &&
              ExpandAlaw(0xD5) == 8 && ExpandAlaw(0x2A) == -32256 && ExpandAlaw(0xAA) == 32256);
static_assert(ExpandUlaw(0x00) == -32124 && ExpandUlaw(0x80) == 32124 && ExpandUlaw(0x7E) == -8 &&
              ExpandUlaw(0xFE) == 8);

int Expand(const std::array<int16_t, 256>& table, const BYTE* pData, int nLen, BYTE* pOut) {
    for (int i = 0; i < nLen; ++i) {
        int16_t s = table[pData[i]];
        std::memcpy(pOut + 2 * i, &s, 2);
    }
    return 2 * nLen;
}

int Copy(const BYTE* pData, int nLen, BYTE* pOut) {
    std::memcpy(pOut, pData, static_cast<size_t>(nLen));
    return nLen;
}
}  // namespace

constinit const std::array<int16_t, 256> AudioDecoder::alaw_pcm16_table = MakeTable<ExpandAlaw>();
constinit const std::array<int16_t, 256> AudioDecoder::ulaw_pcm16_table = MakeTable<ExpandUlaw>();

AudioDecoder::~AudioDecoder() = default;

DecodeStatus AudioDecoder::Decode(const DecodeInput& in, DecodeOutput& out) {
    const int n = DecodeBytes(in.pData, in.nLen, out.pBuf, out.nCapacity, in.nSoundCodec);
    if (n <= 0)
        return DecodeStatus::kNoOutput;
    out.nBytes = n;
    return DecodeStatus::kOutput;
}

int AudioDecoder::OutputBits(Codec nCodec, int nFrameBits) {
    return nCodec == Codec::kAlaw || nCodec == Codec::kUlaw || nCodec == Codec::kPcm16 ? 16 : nFrameBits;
}

int AudioDecoder::DecodeBytes(const BYTE* pData, int nLen, BYTE* pOut, int nOutSize, Codec nCodec) const {
    // A negative length, or output beyond the caller's buffer, yields
    // nothing; the per-codec bounds below are those of the stored formats.
    if (!pData || !pOut || nLen <= 0)
        return 0;
    if (NeverDecoded(nCodec))
        return 0;
    const int64_t cap = nOutSize > 0 ? nOutSize : 0;
    switch (nCodec) {
    case Codec::kAlaw:
        if (nLen >= 4096 || 2 * int64_t{nLen} > cap)
            return 0;
        return Expand(alaw_pcm16_table, pData, nLen, pOut);
    case Codec::kUlaw:
        if (2 * int64_t{nLen} > cap)
            return 0;
        return Expand(ulaw_pcm16_table, pData, nLen, pOut);
    case Codec::kPcm16:  // whole samples only, the length reported as given
        if (nLen > cap)
            return 0;
        std::memcpy(pOut, pData, static_cast<size_t>(nLen / 2) * 2);
        return nLen;
    case Codec::kWavePcm:
    case Codec::kTalkPcm:
        if (nLen >= 8192 || nLen > cap)
            return 0;
        return Copy(pData, nLen, pOut);
    default:
        if (nLen > 8192 || nLen > cap)
            return 0;
        return Copy(pData, nLen, pOut);
    }
}
