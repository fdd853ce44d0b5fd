#include "fd_fc.h"

#include <algorithm>

#include "byte_read.h"
#include "container_format.h"
#include "format_type.h"
#include "stream_type.h"

namespace {
constexpr uint32_t kPrefix = 0x00000100;  // 00 00 01 in front of the code byte

constexpr uint32_t kCodeFC = 0x000001FC;
constexpr uint32_t kCodeFD = 0x000001FD;
constexpr uint32_t kCodeFE = 0x000001FE;
constexpr size_t kHeaderTail = 12;  // bytes an I-frame header needs behind its code

constexpr FdFamilyParser::Code kFdCodes[] = {
    {0xFD, FdFamilyParser::Kind::kIFrame, 2},
    {0xFE, FdFamilyParser::Kind::kIFrame, 3},
    {0xFC, FdFamilyParser::Kind::kPFrame, 2},
    {0xF0, FdFamilyParser::Kind::kAudio, 0},
    {0xF1, FdFamilyParser::Kind::kMotionGrid, 0},
};
constexpr FdFamilyParser::Format kFdLayout = {kFdCodes, sizeof(kFdCodes) / sizeof(kFdCodes[0]), true, true};

constexpr FdFamilyParser::Code kFcCodes[] = {
    {0xFC, FdFamilyParser::Kind::kIFrame, 2},
    {0xFD, FdFamilyParser::Kind::kPFrame, 2},
    {0xFA, FdFamilyParser::Kind::kAudio, 0},
};
constexpr FdFamilyParser::Format kFcLayout = {kFcCodes, sizeof(kFcCodes) / sizeof(kFcCodes[0]), false, false};

// A file starts with an I-frame of 1 to 30 pictures a second.
bool FdFileProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kCodeFD && after >= kHeaderTail && FdFcPlausibleHeader(h, 30);
}
bool FcFileProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kCodeFC && after >= kHeaderTail && FdFcPlausibleHeader(h, 30);
}
// Streams of FD I-frames (decoded or not) run at up to 100 a second.
bool FdStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return (code == kCodeFD || code == kCodeFE) && after >= kHeaderTail && FdFcPlausibleHeader(h, 100);
}
bool FcStreamProbe(uint32_t code, const uint8_t* h, size_t after) {
    return code == kCodeFC && after >= kHeaderTail && FdFcPlausibleHeader(h, 30);
}

// Bytes of each header behind its start code.
uint32_t HeaderRest(FdFamilyParser::Kind k) {
    return (k == FdFamilyParser::Kind::kIFrame || k == FdFamilyParser::Kind::kMotionGrid) ? 12 : 4;
}
}  // namespace

FdFamilyParser::FdFamilyParser(BYTE* buffer, uint32_t capacity, const Format& format)
    : StreamParser(buffer, capacity), m_format(format) {
    for (size_t i = 0; i < format.count && m_tailCount < kMaxCodes; ++i)
        m_tailCodes[m_tailCount++] = kPrefix | format.codes[i].code;
}

const FdFamilyParser::Code* FdFamilyParser::Find(uint32_t window) const {
    if ((window & 0xFFFFFF00) != kPrefix)
        return nullptr;
    for (size_t i = 0; i < m_format.count; ++i) {
        if (m_format.codes[i].code == (window & 0xFF))
            return &m_format.codes[i];
    }
    return nullptr;
}

bool FdFamilyParser::IsSync(uint32_t window) const { return Find(window) != nullptr; }

bool FdFamilyParser::CheckTail() { return MatchTail(m_tailCodes, m_tailCount); }

bool FdFamilyParser::ParseHeader() {
    const Code* c = Find(dwWindow);
    if (!c || nLeft < HeaderRest(c->kind))
        return false;
    FrameInfo* f = TakeRecord();
    if (!f)
        return false;
    const BYTE* h = StartCode();
    f->pFrame = h;
    switch (c->kind) {
    case Kind::kIFrame:
        ReadIFrame(f, h, *c);
        break;
    case Kind::kPFrame:
        ReadPFrame(f, h, *c);
        break;
    case Kind::kAudio:
        ReadAudio(f, h);
        break;
    case Kind::kMotionGrid:
        // Passed on as a data piece that consumers skip; pData and nDataLen
        // give the grid.
        f->nType = kFrameData;
        f->nSubType = kDataMotionGrid;
        f->nDataLen = Le32(h + 12);
        f->pData = h + 16;
        f->nFrameLen = 0;
        break;
    }
    nNeed = f->nDataLen;
    Skip(HeaderRest(c->kind));
    return true;
}

void FdFamilyParser::ReadIFrame(FrameInfo* f, const BYTE* h, const Code& c) {
    f->nType = kFrameVideo;
    f->nSubType = kVideoI;
    f->nEncodeType = c.encodeType;
    f->nVariant = h[4];
    f->nFrameRate = h[5] & 0x1F;
    f->nPostMode = h[5] >> 5;
    f->nWidth = h[6] * 8u;
    f->nHeight = h[7] * 8u;
    set_frame_time(f, Le32(h + 8));
    f->nDataLen = Le24(h + 12);
    f->pData = h + 16;
    f->nFrameLen = f->nDataLen + 16;
    if (m_format.numbered) {
        // Every I-frame restarts the chain.
        f->nSeq = h[15];
        nSeqLast = h[15];
        bSeqGap = 0;
        f->bSkip = 0;
    }
}

void FdFamilyParser::ReadPFrame(FrameInfo* f, const BYTE* h, const Code& c) {
    f->nType = kFrameVideo;
    f->nSubType = kVideoP;
    f->nEncodeType = c.encodeType;
    f->nDataLen = Le24(h + 4);
    f->pData = h + 8;
    f->nFrameLen = f->nDataLen + 8;
    if (m_format.numbered) {
        uint32_t s = h[7];
        bool continues = s == nSeqLast + 1 || (s == 1 && nSeqLast == 255);
        if (!continues)
            bSeqGap = nSeqLast != 0;  // a break behind an unnumbered frame clears the gap
        f->nSeq = s;
        nSeqLast = s;
        f->bSkip = (s != 0 && bSeqGap) ? 1 : 0;
    }
}

void FdFamilyParser::ReadAudio(FrameInfo* f, const BYTE* h) {
    f->nType = kFrameAudio;
    f->nEncodeType = h[4];
    f->nChannels = h[4] == 31 ? 2 : 1;
    set_audio_rate_from_code(f, h[5]);
    if (m_format.stereoCodec7 && h[4] == 7 && h[5] == 4) {
        f->nChannels = 2;
        f->nBitsPerSample = 16;
        f->nSamplesPerSec = 16000;
    }
    f->nDataLen = Le16(h + 6);
    f->pData = h + 8;
    f->nFrameLen = f->nDataLen + 8;
}

FdStreamParser::FdStreamParser(BYTE* buffer, uint32_t capacity) : FdFamilyParser(buffer, capacity, kFdLayout) {}

FcStreamParser::FcStreamParser(BYTE* buffer, uint32_t capacity) : FdFamilyParser(buffer, capacity, kFcLayout) {}

bool FdFcPlausibleHeader(const uint8_t* h, uint32_t maxRate) {
    return InRange(h[6] * 8u, 160, 1920) && InRange(h[7] * 8u, 120, 1216) && InRange(h[5] & 0x1Fu, 1, maxRate);
}

FdAudioFrames FrameAsFdAudio(const BYTE* pData, uint32_t nLen) {
    FdAudioFrames out;
    const size_t units = (size_t(nLen) + FdAudioFrames::kMaxUnit - 1) / FdAudioFrames::kMaxUnit;
    out.heads.resize(units);
    out.pieces.reserve(units * 2);
    for (size_t i = 0; i < units; ++i) {
        const uint32_t done = uint32_t(i * FdAudioFrames::kMaxUnit);
        const uint32_t n = std::min(nLen - done, FdAudioFrames::kMaxUnit);
        // Audio code, codec 0x1E, rate code 2, 16-bit length.
        out.heads[i] = {0x00, 0x00, 0x01, 0xF0, 0x1E, 0x02, BYTE(n & 0xFF), BYTE(n >> 8)};
        out.pieces.emplace_back(out.heads[i].data(), 8);
        out.pieces.emplace_back(pData + done, n);
    }
    return out;
}

extern const ContainerFormat kFdFormat = {
    "FD", FORMAT_FD, STREAM_FD, &FdFileProbe, &FdStreamProbe, &MakePlainStreamParser<FdStreamParser>, nullptr,
};

extern const ContainerFormat kFcFormat = {
    "FC", FORMAT_FC, STREAM_FC, &FcFileProbe, &FcStreamProbe, &MakePlainStreamParser<FcStreamParser>, nullptr,
};
