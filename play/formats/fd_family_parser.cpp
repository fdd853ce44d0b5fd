/*
 * Parses frame formats that share their header layouts but differ in start codes, driven by a
 * Format table. Find maps the scan window to a table entry, whose kind selects the reader that
 * fills the record; nNeed then takes the payload size. In numbered formats nSeqLast and bSeqGap
 * carry state from one video frame to the next, so headers must be parsed in stream order.
 */
#include "fd_family_parser.h"

namespace {
constexpr uint32_t kPrefix = 0x00000100;  // 00 00 01 in front of the code byte

uint32_t Le16(const BYTE* p) { return p[0] | uint32_t(p[1]) << 8; }
uint32_t Le24(const BYTE* p) { return Le16(p) | uint32_t(p[2]) << 16; }
uint32_t Le32(const BYTE* p) { return Le24(p) | uint32_t(p[3]) << 24; }

// Bytes of each header behind its start code.
uint32_t HeaderRest(FdFamilyParser::Kind k) {
    // Whole headers are 16 bytes for these two kinds and 8 for the others; the 4 bytes of start
    // code are not counted.
    return (k == FdFamilyParser::Kind::kIFrame || k == FdFamilyParser::Kind::kMotionGrid) ? 12 : 4;
}
}  // namespace

FdFamilyParser::FdFamilyParser(BYTE* buffer, uint32_t capacity, const Format& format)
    : StreamParser(buffer, capacity), m_format(format) {
    // The table holds just the last byte of each code; tail matching takes all four, so 0xFC
    // becomes 0x000001FC.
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
    // Checked before a record is taken, so an incomplete header uses none up and the readers can
    // rely on their header bytes being there.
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
    // The byte is shared: 0x99 gives frame rate 25 from the low five bits and post mode 4 from the
    // top three.
    f->nFrameRate = h[5] & 0x1F;
    f->nPostMode = h[5] >> 5;
    // Sizes are stored in units of 8 pixels: 44 and 36 mean 352 by 288.
    f->nWidth = h[6] * 8u;
    f->nHeight = h[7] * 8u;
    set_frame_time(f, Le32(h + 8));
    // The length has only three bytes, because the fourth is the sequence number in numbered
    // formats.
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
        // Numbers run to 255 and go on at 1, since 0 marks an unnumbered frame. If 7 follows 5,
        // the gap is set and the frame is marked to skip; 8 continues the chain but is still
        // marked, as the gap lasts until an I-frame or a break behind a 0 clears it.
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
    // Must come after the rate code is applied, as it overrides the values set from it.
    if (m_format.stereoCodec7 && h[4] == 7 && h[5] == 4) {
        f->nChannels = 2;
        f->nBitsPerSample = 16;
        f->nSamplesPerSec = 16000;
    }
    f->nDataLen = Le16(h + 6);
    f->pData = h + 8;
    f->nFrameLen = f->nDataLen + 8;
}
