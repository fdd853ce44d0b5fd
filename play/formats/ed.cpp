/*
 * Recognises ED streams and cuts them into frame records. The probe tests a candidate header for
 * plausible values; ParseHeader walks the extension blocks to find the payload, fills a record and
 * leaves the payload size in nNeed, and CheckTail looks for one of the same three start codes.
 * nSeqLast carries the last video sequence number between headers, so frames must be parsed in
 * stream order.
 */
#include "ed.h"

#include "byte_read.h"
#include "container_format.h"
#include "format_type.h"
#include "start_code.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kCodeI = 0x000001ED;
constexpr uint32_t kCodeP = 0x000001EC;
constexpr uint32_t kCodeAudio = 0x000001EA;
constexpr uint32_t kFixedRest = 20;    // header bytes behind the start code, blocks and length aside
constexpr uint32_t kFixedHeader = 24;  // the fixed part and the payload length

Codec EncodeTypeOf(uint8_t codecId) {
    switch (codecId) {
    case 1:
        return Codec::kMpeg4;
    case 3:
        return Codec::kUndecoded;
    case 4:
        return Codec::kSvac;
    case 5:
        return Codec::kSvacReset;
    default:
        // Ids without a case of their own, 2 among them, are taken as H.264.
        return Codec::kH264;
    }
}

bool EdStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    // An audio header passes on its length alone, because the bytes tested below hold other fields
    // in it.
    if (code == kCodeAudio)
        return after >= kFixedRest;
    return (code == kCodeI || code == kCodeP) && after >= kFixedRest && InRange(h[4], 1, 5) &&
           InRange(Le16(h + 8), 160, 1920) && InRange(Le16(h + 10), 120, 1216) && InRange(h[6], 1, 100);
}

constexpr ContainerProbe kStreamProbes[] = {{kStartCodePrefix, &EdStreamProbe}};
}  // namespace

EdStreamParser::EdStreamParser(BYTE* buffer, uint32_t capacity) : StreamParser(buffer, capacity) {}

bool EdStreamParser::IsSync(uint32_t window) const {
    return window == kCodeI || window == kCodeP || window == kCodeAudio;
}

bool EdStreamParser::CheckTail() {
    static constexpr uint32_t kCodes[] = {kCodeI, kCodeP, kCodeAudio};
    return MatchTail(kCodes, 3);
}

bool EdStreamParser::ParseHeader() {
    if (nLeft < kFixedRest)
        return false;
    const BYTE* h = StartCode();
    // Each block's length bytes lie before the bytes the last check asked for.
    uint64_t ext = 0;
    // For example, a single block with length bytes 8 and 0 is 12 bytes long, which puts the
    // payload length at offset 32 and the payload at 36.
    for (uint32_t i = 0; i < h[18]; ++i) {
        const BYTE* block = h + kFixedRest + ext;
        ext += EdBlockLength(block[2], block[3]);
        if (ext >= kMaxExtension)
            return Invalid(TakeRecord());
        // nLeft counts from behind the 4-byte start code, so ext + 20 bytes reach offset 23 + ext.
        // That covers the next block's length bytes or, after the last block, the payload length.
        if (nLeft < ext + kFixedRest)
            return false;
    }
    const uint32_t payload = Le32(h + kFixedRest + ext);
    // Summed in 64 bits: a payload length of 0xFFFFFFF0 plus 24 would wrap to 8 in 32 bits and
    // pass the check below.
    const uint64_t frameLen = uint64_t(payload) + kFixedHeader + ext;
    if (frameLen > UINT32_MAX)
        return Invalid(TakeRecord());

    // Taken only now, so the returns above for want of bytes use up no record.
    FrameInfo* f = TakeRecord();
    if (!f)
        return false;
    nExtLen = static_cast<uint32_t>(ext);
    f->nEncodeType = EncodeTypeOf(h[4]);
    f->nFrameRate = h[6] & 0x1F;
    f->nWidth = Le16(h + 8);
    f->nHeight = Le16(h + 10);
    set_frame_time(f, Le32(h + 12));
    f->nDataLen = payload;
    nNeed = payload;
    const uint32_t code = dwWindow;
    if (code == kCodeI) {
        f->nType = kFrameVideo;
        f->nSubType = kVideoI;
        nSeqLast = h[7];
    } else if (code == kCodeP) {
        f->nType = kFrameVideo;
        f->nSubType = kVideoP;
        // A last number of 0 means there is nothing to compare with, so the frame's own number is
        // adopted and passes.
        if (nSeqLast == 0)
            nSeqLast = h[7];
        // After 7, both 7 and 8 pass while 9 or 6 does not; 0 after 255 is the wrap. nNeed keeps
        // the real payload size in either case.
        const uint32_t s = h[7];
        // Out of sequence: delivered invalid, its framing exact.
        if ((s > nSeqLast + 1 || s < nSeqLast) && !(s == 0 && nSeqLast == 255))
            f->nDataLen = 0;
        nSeqLast = s;
    } else {
        f->nType = kFrameAudio;
        // Replaces the codec derived from byte 4, which applies to video only.
        f->nEncodeType = Codec{h[8]};
        f->nChannels = h[9] >= 2 ? 2 : 1;
        set_audio_rate_from_code(f, h[10]);
        f->nBitsPerSample = h[11] ? 16 : 8;
    }
    f->pFrame = h;
    f->pData = h + kFixedHeader + nExtLen;
    f->nFrameLen = static_cast<uint32_t>(frameLen);
    // The start code is already behind the scan position, so this ends at the first payload byte,
    // 24 + ext from the frame's start.
    Skip(nExtLen + kFixedRest);
    return true;
}

bool EdStreamParser::Invalid(FrameInfo* f) {
    if (!MarkInvalid(f, 4))
        return false;
    // No payload is waited for, since the header's length cannot be used.
    nNeed = 0;
    return true;
}

extern const ContainerFormat kEdFormat = {
    .name = "ED",
    .fileFormat = FORMAT_UNKNOWN,
    .streamType = STREAM_ED,
    .streamProbes = kStreamProbes,
    .makeStreamParser = &MakePlainStreamParser<EdStreamParser>,
};
