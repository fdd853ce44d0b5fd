#pragma once

#include <cstdint>

#include "qlplayer.h"

// The codec of a frame, by the numbers that frame records, stored headers
// and the exported frame records carry (QL_CODEC_*). Any 32-bit number may
// arrive from a file; those without a name take the default roads.
enum class Codec : uint32_t {
    kNone = 0,  // no frame seen yet
    kMpeg4 = QL_CODEC_MPEG4,
    kH264 = QL_CODEC_H264,
    kUndecoded = QL_CODEC_UNDECODED,
    kSvac = QL_CODEC_SVAC,
    kSvacReset = QL_CODEC_SVAC_RESET,
    kPcm = QL_CODEC_PCM,  // the first sound number
    kPcm16 = QL_CODEC_PCM16,
    kAlaw = QL_CODEC_ALAW,
    kWavePcm = QL_CODEC_WAVE_PCM,
    kUlaw = QL_CODEC_ULAW,
    kTalkPcm = QL_CODEC_TALK_PCM,
    kStereo = QL_CODEC_STEREO,
};

constexpr bool IsAudioCodec(Codec c) { return c >= Codec::kPcm; }
constexpr uint32_t CodecNumber(Codec c) { return static_cast<uint32_t>(c); }
