#pragma once

#include <cstddef>
#include <cstdint>

#include "codec.h"
#include "qlplayer.h"

// One parsed frame, as every stream parser hands it out. Records are reused
// without being cleared: a parser writes only the fields its format carries,
// the others keep the values of the record's last use.
//
// The field order is fixed (two pointers, then 23 unsigned 32-bit fields).
// With 8-byte pointers the record takes 108 bytes plus 4 of tail padding.
struct FrameInfo {
    const BYTE* pFrame;  // the frame's first byte (start code or magic)
    const BYTE* pData;   // the first payload byte: the decoder's input
    uint32_t nFrameLen;  // bytes from pFrame to the frame's end
    uint32_t nDataLen;   // payload bytes; 0 marks an invalid frame
    uint32_t nType;      // kFrameVideo, kFrameAudio, kFrameData
    uint32_t nSubType;   // video: 0 I, 1 P, 2 B; data: see kData* below
    Codec nEncodeType;   // the frame's codec number
    uint32_t nYear;
    uint32_t nMonth;
    uint32_t nDay;
    uint32_t nHour;
    uint32_t nMinute;
    uint32_t nSecond;
    uint32_t tTime;  // the same local time as seconds since 1970 UTC; program streams: see nTimeMs
    uint32_t nFrameRate;
    uint32_t nWidth;
    uint32_t nHeight;
    // A time finer than a second, for formats whose clock has one (program
    // streams): 1 + the frame's time in milliseconds on the stream's clock,
    // for every video frame that carries its own; tTime is then that time in
    // seconds. 0 for frames without one and in the other formats, whose
    // times are tTime's whole seconds (on I-frames).
    uint32_t nTimeMs;
    uint32_t nChannels;
    uint32_t nBitsPerSample;
    uint32_t nSamplesPerSec;
    uint32_t nPostMode;  // I-frames: still post-processing mode; masks: their count
    uint32_t nVariant;   // video: decoder variant; overlays: 1 shown, 0 hidden
    uint32_t bSkip;      // 1: follows a break in the numbering, to be dropped
    uint32_t nSeq;       // 8-bit sequence number; 0 when the stream has none
};

static_assert(offsetof(FrameInfo, nFrameLen) == 2 * sizeof(void*));
static_assert(offsetof(FrameInfo, nSeq) == 2 * sizeof(void*) + 22 * sizeof(uint32_t));
static_assert(sizeof(FrameInfo) == (sizeof(void*) == 8 ? 112 : 100));

// nType
constexpr uint32_t kFrameVideo = 1;
constexpr uint32_t kFrameAudio = 2;
constexpr uint32_t kFrameData = 3;

// nSubType of video frames
constexpr uint32_t kVideoI = 0;
constexpr uint32_t kVideoP = 1;
constexpr uint32_t kVideoB = 2;

// nSubType of data frames. A data record with nFrameLen 0 is a piece that
// the consumer passes over without effect, whatever its sub type.
constexpr uint32_t kDataMaskSet0 = 1;
constexpr uint32_t kDataMaskSet1 = 2;
constexpr uint32_t kDataText = 5;
constexpr uint32_t kDataRect = 6;
// The motion-detection grid that recorded FD files carry behind an I-frame:
// pData and nDataLen give the grid, nFrameLen is 0 so decoders skip it.
constexpr uint32_t kDataMotionGrid = 7;

// Sets nSamplesPerSec and nBitsPerSample from the one-byte sample-rate code
// of the private formats' audio headers; nEncodeType must be set first
// (Codec::kPcm and kTalkPcm are 8-bit).
void set_audio_rate_from_code(FrameInfo* f, BYTE code);

// Sets nYear..nSecond and tTime from a packed local date and time (second in
// bits 0-5, minute 6-11, hour 12-16, day 17-21, month 22-25, year - 2000 in
// 26-31). tTime follows mktime with the daylight-saving flag left to the
// system.
void set_frame_time(FrameInfo* f, uint32_t packed);
